#include "corvane/shell/configuration.hpp"

#include <charconv>

#include "corvane/host/host.hpp"
#include "corvane/update/signature.hpp"

namespace corvane::shell {
namespace {

// The window icon: the program's colour, opaque everywhere.
constexpr std::array<std::uint8_t, 32 * 32 * 4> icon = [] {
  std::array<std::uint8_t, 32 * 32 * 4> pixels{};
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0x23;
    pixels[i + 1] = 0x41;
    pixels[i + 2] = 0x5f;
    pixels[i + 3] = 0xff;
  }
  return pixels;
}();

void parse_version(const std::string& text, PackageInfo& package) {
  std::uint32_t* parts[] = {&package.major, &package.minor, &package.patch};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (auto* part : parts) {
    at = std::from_chars(at, end, *part).ptr;
    if (at < end && *at == '.') ++at;
  }
}

}  // namespace

GeneratedContext generated_context(std::unique_ptr<platform::AssetSet> embedded) {
  GeneratedContext context;
  context.config.plugins = {
      {"deep-link", {{"desktop", {{"schemes", {host::deep_link_scheme}}}}}},
      {"updater",
       {{"endpoints", {"https://dl.harrowin.com/corvane_update/windows/latest.json"}},
        {"pubkey", update::built_in_public_key()}}},
  };
  context.package.name = context.config.product_name;
  parse_version(context.config.version, context.package);
  context.icon_rgba = icon;
  context.assets = std::move(embedded);
  context.permissions = PagePermissions::granted();
  return context;
}

std::vector<std::string> deep_link_schemes(const Configuration& config) {
  std::vector<std::string> schemes;
  const auto& plugins = config.plugins;
  if (plugins.contains("deep-link") && plugins["deep-link"].contains("desktop"))
    for (const auto& scheme :
         plugins["deep-link"]["desktop"].value("schemes", nlohmann::ordered_json::array()))
      if (scheme.is_string()) schemes.push_back(scheme);
  return schemes;
}

}  // namespace corvane::shell
