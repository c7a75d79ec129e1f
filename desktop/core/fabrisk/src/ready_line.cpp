#include "corvane/fabrisk/ready_line.hpp"

#include <array>
#include <set>

#include "corvane/json_text.hpp"
#include "corvane/url.hpp"
#include "corvane/utf8.hpp"

namespace corvane::fabrisk {
namespace {

using nlohmann::json;

constexpr std::string_view realm_prefix = "fabrisk-";

// Objects whose members must not repeat: the line itself and each access
// record, wherever the line puts its list (by name, or third by position).
bool is_record(std::span<const JsonStep> path) {
  if (path.empty()) return true;
  if (path.size() != 2 || path[1].name) return false;
  return path[0].name ? *path[0].name == "access" : path[0].index == 2;
}

bool read_text(const json& value, std::string& into) {
  if (!value.is_string()) return false;
  into = value.get<std::string>();
  return true;
}

bool read_port(const json& value, std::uint16_t& into) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 65535) return false;
  into = static_cast<std::uint16_t>(value.get<std::uint64_t>());
  return true;
}

std::optional<AccessRecord> read_one_record(const json& value) {
  AccessRecord record;
  if (value.is_array()) {
    if (value.size() != 3) return std::nullopt;
    if (read_text(value[0], record.role) && read_port(value[1], record.port) &&
        read_text(value[2], record.realm))
      return record;
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  bool role = false, port = false, realm = false;
  for (const auto& [name, member] : value.items()) {
    if (name == "role" && !(role = read_text(member, record.role))) return std::nullopt;
    if (name == "port" && !(port = read_port(member, record.port))) return std::nullopt;
    if (name == "realm" && !(realm = read_text(member, record.realm))) return std::nullopt;
  }
  if (!role || !port || !realm) return std::nullopt;
  return record;
}

bool is_lower_hex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool realm_well_formed(std::string_view realm) {
  return realm.size() == realm_prefix.size() + 32 &&
         is_lower_hex(realm.substr(realm_prefix.size()));
}

// The first line, bounded, or nothing for every way it can fail to come.
std::optional<std::string> first_line(platform::ProcessOutput& output, std::span<char> buffer) {
  std::string line;
  while (true) {
    const auto got = output.read(buffer);
    if (!got || *got == 0) return std::nullopt;
    const std::string_view chunk(buffer.data(), *got);
    const std::size_t room = ready_line_limit - line.size();
    if (const auto end = chunk.find('\n'); end != std::string_view::npos && end < room) {
      line.append(chunk.substr(0, end + 1));
      return line;
    }
    if (chunk.size() >= room) return std::nullopt;
    line.append(chunk);
  }
}

}  // namespace

Result<std::vector<AccessRecord>> read_access_record(const json& list) {
  if (!list.is_array()) return corvane::fail(session_invalid);
  std::vector<AccessRecord> records;
  for (const auto& entry : list) {
    auto record = read_one_record(entry);
    if (!record) return corvane::fail(session_invalid);
    records.push_back(std::move(*record));
  }
  return records;
}

Result<Ready> read_ready(std::string_view line) {
  const auto value = json_without_repeats(line, is_record);
  if (!value) return corvane::fail(session_invalid);
  Ready ready;
  const json* access = nullptr;
  if (value->is_array()) {
    if (value->size() < 2 || value->size() > 3) return corvane::fail(session_invalid);
    if (!read_text((*value)[0], ready.type) || !read_text((*value)[1], ready.url))
      return corvane::fail(session_invalid);
    if (value->size() == 3) access = &(*value)[2];
  } else if (value->is_object()) {
    bool type = false, url = false;
    for (const auto& [name, member] : value->items()) {
      if (name == "type" && !(type = read_text(member, ready.type)))
        return corvane::fail(session_invalid);
      if (name == "url" && !(url = read_text(member, ready.url)))
        return corvane::fail(session_invalid);
      if (name == "access") access = &member;
    }
    if (!type || !url) return corvane::fail(session_invalid);
  } else {
    return corvane::fail(session_invalid);
  }
  if (access) {
    auto records = read_access_record(*access);
    if (!records) return std::unexpected(records.error());
    ready.access = std::move(*records);
  }
  return ready;
}

Result<std::uint16_t> ready_port(const Ready& ready) {
  if (ready.type != "fabrisk:ready") return corvane::fail(address_invalid);
  const auto url = parse_url(ready.url);
  if (!url || !url->port || *url->port == 0) return corvane::fail(address_invalid);
  if (ready.url != "http://127.0.0.1:" + std::to_string(*url->port) + "/workspace/")
    return corvane::fail(address_invalid);
  return *url->port;
}

Result<ServiceReady> grant_ports(const Ready& ready, const RolePasswords& passwords) {
  const auto page_port = ready_port(ready);
  if (!page_port) return std::unexpected(page_port.error());
  ServiceReady result{ready.url, {}, {}};
  std::set<std::string> roles_seen;
  for (const auto& record : ready.access) {
    const auto password = passwords.find(record.role);
    if (password == passwords.end()) return corvane::fail(role_invalid);
    if (!record.realm.starts_with(realm_prefix)) return corvane::fail(realm_invalid);
    const bool on_page_port = record.port == *page_port;
    if (record.port == 0 || (record.role == "workspace") != on_page_port ||
        !roles_seen.insert(record.role).second || result.ports.contains(record.port) ||
        !realm_well_formed(record.realm))
      return corvane::fail(port_grant_invalid);
    result.ports[record.port] = PortGrant{record.realm, password->second};
  }
  const auto entry = result.ports.find(*page_port);
  if (entry == result.ports.end()) return corvane::fail(entry_grant_missing);
  result.workspace_realm = entry->second.realm;
  return result;
}

Result<ServiceReady> check_ready_line(std::string_view line, const RolePasswords& passwords) {
  const auto ready = read_ready(line);
  if (!ready) return std::unexpected(ready.error());
  return grant_ports(*ready, passwords);
}

void stdout_reader(std::unique_ptr<platform::ProcessOutput> output, RolePasswords passwords,
                   OneShotSender<Result<ServiceReady>> result) {
  std::array<char, 8192> buffer{};
  const auto line = first_line(*output, buffer);
  if (line && utf8::valid(*line))
    std::move(result).send(check_ready_line(*line, passwords));
  else
    std::move(result).send(corvane::fail(startup_text_invalid));
  passwords.clear();
  while (true) {
    const auto got = output->read(buffer);
    if (!got || *got == 0) return;
  }
}

}  // namespace corvane::fabrisk
