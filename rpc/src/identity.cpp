/*
 * Describes the running process (service, build, executable, pid) and publishes that as a one-line
 * JSON file in the runtime directory. Publishing builds the path, makes its folder, collects the
 * identity and writes it atomically. The overloads without a directory take it from runtime_dir().
 */
#include <json/writer.hpp>
#include <rpc/identity.hpp>
#include <zorl/safe_write.hpp>
#include <zorl/utf8.hpp>

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace rpc {
namespace {

// Resolves the link the Linux kernel keeps for the running binary. The path may hold arbitrary
// bytes, so invalid UTF-8 is replaced before it can reach the JSON text; a failed lookup merely
// leaves the path out.
std::optional<std::string> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return zorl::replace_invalid_utf8(path.native());
}

void append_member(std::string& out, std::string_view name) {
  // A size of 1 means that only the opening brace is there, so the first member gets no comma. The
  // caller must have written that brace beforehand.
  if (out.size() > 1) out += ',';
  json::append_string(out, name);
  out += ':';
}

}  // namespace

std::string BuildInfo::display() const {
  std::string out = version;
  // The parenthesis opened here is closed after the optional build time, giving for example "1.4.0
  // (rev abc, built noon)".
  out += revision ? " (rev " + *revision : std::string(" (rev unknown, not a CI build");
  if (built_at) out += ", built " + *built_at;
  out += ')';
  return out;
}

Identity Identity::of_this_process(std::string_view service, const BuildInfo& build) {
  return Identity{.service = std::string(service),
                  .version = build.version,
                  .revision = build.revision,
                  .built_at = build.built_at,
                  .exe = executable_path(),
                  .pid = static_cast<std::uint32_t>(::getpid())};
}

std::string Identity::write() const {
  std::string out;
  out.reserve(128);
  out += '{';
  auto text = [&out](std::string_view name, const std::string& value) {
    append_member(out, name);
    json::append_string(out, value);
  };
  text("service", service);
  text("version", version);
  // Absent optional members are omitted, not written as null.
  if (revision) text("revision", *revision);
  if (built_at) text("built_at", *built_at);
  if (exe) text("exe", *exe);
  append_member(out, "pid");
  json::append_unsigned(out, pid);
  out += "}\n";
  return out;
}

std::filesystem::path runtime_dir() {
  const char* dir = std::getenv("ZORL_RUNTIME_DIR");
  // Only an unset variable selects /run; a service named "x" then has its file at
  // /run/x/identity.json.
  return dir ? std::filesystem::path(dir) : std::filesystem::path("/run");
}

std::filesystem::path identity_path(std::string_view service) {
  return identity_path(runtime_dir(), service);
}

std::filesystem::path identity_path(const std::filesystem::path& runtime_dir,
                                    std::string_view service) {
  return runtime_dir / service / "identity.json";
}

zorl::Result<void> publish_identity(std::string_view service, const BuildInfo& build) {
  return publish_identity(runtime_dir(), service, build);
}

zorl::Result<void> publish_identity(const std::filesystem::path& runtime_dir,
                                    std::string_view service, const BuildInfo& build) {
  const auto path = identity_path(runtime_dir, service);
  // A folder that cannot be made shows up as the write's own error.
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  // The atomic write keeps a reader from finding a half-written identity.
  return zorl::write_file_atomically(path, Identity::of_this_process(service, build).write());
}

}  // namespace rpc
