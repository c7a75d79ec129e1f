#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "gaitd_params/file_text.hpp"
#include "gaitd_params/known_keys.hpp"
#include "gaitd_params/params.hpp"
#include "gaitd_params/toml_tree.hpp"
#include "sections/sections.hpp"
#include "zorl/log.hpp"

namespace gaitd_params {
namespace {

constexpr std::string_view LOG_TARGET = "gaitd_params";

struct Catalogue {
  std::set<std::string, std::less<>> keys;
  std::set<std::string, std::less<>> sections;
};

const Catalogue& catalogue() {
  static const Catalogue known = [] {
    Catalogue c;
    for (const std::string& key : known_keys()) {
      c.keys.insert(key);
      c.sections.insert(key.substr(0, key.find('.')));
    }
    return c;
  }();
  return known;
}

// Removes every entry the catalogue does not know and returns their names:
// "name" for a top-level value that is no table, "[name]" for an unknown
// table, "section.key" for an unknown key of a known section. Values of known
// keys are kept whole, nested tables included.
std::vector<std::string> drop_unknown_keys(records::Node& root) {
  const Catalogue& known = catalogue();
  std::vector<std::string> dropped;
  std::erase_if(root.members, [&](records::Member& entry) {
    if (entry.value.kind != records::Kind::object || is_datetime(entry.value)) {
      dropped.push_back(entry.key);
      return true;
    }
    if (!known.sections.contains(entry.key)) {
      dropped.push_back("[" + entry.key + "]");
      return true;
    }
    std::erase_if(entry.value.members, [&](const records::Member& member) {
      std::string name = entry.key + "." + member.key;
      if (known.keys.contains(name)) return false;
      dropped.push_back(std::move(name));
      return true;
    });
    return false;
  });
  return dropped;
}

std::unexpected<LoadError> parse_error(const std::string& path, std::string source) {
  return std::unexpected(LoadError{LoadError::Parse{path, std::move(source)}});
}

// The two values whose range the loader tests, hz first.
std::expected<Params, LoadError> checked(Params params, const std::string& path) {
  const std::uint32_t hz = params.control.hz;
  if (hz < CONTROL_HZ_MIN || hz > CONTROL_HZ_MAX)
    return std::unexpected(LoadError{LoadError::ControlHz{path, hz}});
  if (const auto& bitrate = params.media.bitrate;
      bitrate && (*bitrate < MEDIA_BITRATE_MIN || *bitrate > MEDIA_BITRATE_MAX))
    return std::unexpected(
        LoadError{LoadError::MediaBitrate{path, *bitrate, MEDIA_BITRATE_MIN, MEDIA_BITRATE_MAX}});
  return params;
}

}  // namespace

std::expected<Params, std::string> read_strict(std::string_view text) {
  auto tree = parse_toml(text);
  if (!tree) return std::unexpected(tree.error().text());
  auto params = read_params(*tree);
  if (!params) return std::unexpected(params.error().text());
  return std::move(*params);
}

std::expected<Params, LoadError> load(const std::filesystem::path& path, bool must_exist) {
  const std::string shown = path.string();
  auto text = read_utf8_file(path);
  if (!text) {
    if (text.error().not_found() && !must_exist) {
      zorl::log::warn(LOG_TARGET, "no params file; using defaults", {{"path", shown}});
      return Params::defaults();
    }
    return std::unexpected(LoadError{LoadError::Read{shown, text.error().text}});
  }

  auto tree = parse_toml(*text);
  if (!tree) return parse_error(shown, tree.error().text());

  auto strict = read_params(*tree);
  if (strict) return checked(std::move(*strict), shown);

  // A file written for another build may carry keys this one does not know:
  // read it again without them, and say which were ignored.
  std::vector<std::string> dropped = drop_unknown_keys(*tree);
  if (dropped.empty()) return parse_error(shown, strict.error().text());
  std::sort(dropped.begin(), dropped.end());
  auto lenient = read_params(*tree);
  zorl::log::warn(LOG_TARGET,
                  "this build has no such keys; they are ignored and their values do nothing",
                  {{"path", shown}, {"ignored", fmt::format("{}", fmt::join(dropped, ", "))}});
  // The cleaned tree is no longer the text, so its refusal carries no position.
  if (!lenient) return parse_error(shown, lenient.error().message);
  return checked(std::move(*lenient), shown);
}

}  // namespace gaitd_params
