// A stand-in for the workbench service, run by the tests as the real
// program would be. It logs what it was given to "service.log" in its working
// folder (one JSON object a line), reads the handshake line, opens loopback
// listeners for the roles "script.json" names and then does what that file
// says:
//   "listen":      roles to serve (default ["workspace"]), each on a port of
//                  its own with a fresh realm;
//   "line":        the first output line, "{port:ROLE}" and "{realm:ROLE}"
//                  filled in (the test writes the line feed), or
//   "line_hex":    raw output bytes;
//   "pad_to":      spaces before the line's last byte up to this length;
//   "hold_until":  a file name: print only once it exists;
//   "log_bytes":   how many bytes of log output follow the line;
//   "exit_after_line": end right after printing;
//   "ignore_eof":  keep running when the input ends (until killed).
// On its ports it answers HTTP Basic: 401 with its realm unless the user is
// "corvane" with the port's role password, 200 "ok <role>" otherwise; each
// request is logged with whether the credentials were right.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/base64.hpp"
#include "corvane/hex.hpp"
#include "corvane/random.hpp"
#include "corvane/write_all.hpp"

namespace {

using nlohmann::json;

std::mutex log_mutex;

void log_event(json event) {
  const std::string line = event.dump() + "\n";
  std::lock_guard lock(log_mutex);
  const int fd = ::open("service.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  corvane::write_all(fd, line);
  ::close(fd);
}

std::string link_target(const char* path) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink(path, error);
  return error ? "" : target.string();
}

struct Role {
  std::string name;
  int listener = -1;
  std::uint16_t port = 0;
  std::string realm;
  std::string password;
};

std::string fresh_realm() {
  std::array<std::uint8_t, 16> bytes{};
  (void)corvane::random_bytes(bytes);
  return "fabrisk-" + corvane::lower_hex(bytes);
}

void open_listener(Role& role) {
  role.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(role.listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(role.listener, 16);
  socklen_t length = sizeof address;
  ::getsockname(role.listener, reinterpret_cast<sockaddr*>(&address), &length);
  role.port = ntohs(address.sin_port);
}

std::string header_value(const std::string& head, const std::string& name) {
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == name) return line.substr(line.find_first_not_of(' ', colon + 1));
  }
  return "";
}

void serve_one(const Role& role, int client) {
  std::string head;
  std::array<char, 4096> buffer{};
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t got = ::read(client, buffer.data(), buffer.size());
    if (got <= 0) break;
    head.append(buffer.data(), static_cast<std::size_t>(got));
  }
  const std::string request_line = head.substr(0, head.find("\r\n"));
  const std::string user_password = "corvane:" + role.password;
  const std::string expected =
      "Basic " +
      corvane::base64::encode(
          {reinterpret_cast<const std::uint8_t*>(user_password.data()), user_password.size()});
  const bool authorized = header_value(head, "authorization") == expected;
  log_event({{"event", "request"},
             {"role", role.name},
             {"line", request_line},
             {"authorized", authorized}});
  const std::string body = authorized ? "ok " + role.name : "";
  std::string answer =
      authorized
          ? "HTTP/1.1 200 OK\r\n"
          : "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"" + role.realm + "\"\r\n";
  answer += "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
  corvane::write_all(client, answer);
  ::close(client);
}

void serve(const Role& role) {
  while (true) {
    const int client = ::accept4(role.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::thread(serve_one, std::cref(role), client).detach();
  }
}

std::string fill(std::string text, const std::vector<Role>& roles) {
  for (const auto& role : roles) {
    for (const auto& [key, value] :
         {std::pair{"{port:" + role.name + "}", std::to_string(role.port)},
          std::pair{"{realm:" + role.name + "}", role.realm}}) {
      for (auto at = text.find(key); at != std::string::npos;
           at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    }
  }
  return text;
}

std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The handshake: bytes up to the first line feed.
std::string read_handshake(bool& ended_by_line_feed) {
  std::string line;
  char c = 0;
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got <= 0) {
      ended_by_line_feed = false;
      return line;
    }
    if (c == '\n') {
      ended_by_line_feed = true;
      return line;
    }
    line.push_back(c);
  }
}

void watch_input(bool ignore_eof) {
  std::size_t extra = 0;
  std::array<char, 256> buffer{};
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (got > 0) {
      extra += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  log_event({{"event", "eof"}, {"extra_bytes", extra}});
  if (!ignore_eof) std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a write to a gone reader is logged, not fatal
  std::vector<std::string> args(argv + 1, argv + argc);
  std::error_code error;
  log_event({{"event", "start"},
             {"pid", ::getpid()},
             {"program", argv[0]},
             {"args", args},
             {"cwd", std::filesystem::current_path(error).string()},
             {"stderr", link_target("/proc/self/fd/2")}});

  bool ended_by_line_feed = false;
  const std::string handshake = read_handshake(ended_by_line_feed);
  log_event({{"event", "handshake"}, {"line", handshake}, {"line_feed", ended_by_line_feed}});

  json script = json::object();
  if (std::ifstream file("script.json"); file) script = json::parse(file, nullptr, false);
  if (script.is_discarded()) script = json::object();
  const json passwords = json::parse(handshake, nullptr, false);

  std::vector<Role> roles;
  for (const auto& name : script.value("listen", json::array({"workspace"}))) {
    Role role;
    role.name = name.get<std::string>();
    role.realm = fresh_realm();
    if (passwords.is_object() && passwords.contains(role.name) && passwords[role.name].is_string())
      role.password = passwords[role.name].get<std::string>();
    open_listener(role);
    roles.push_back(std::move(role));
  }
  for (const auto& role : roles) std::thread(serve, std::cref(role)).detach();

  std::thread(watch_input, script.value("ignore_eof", false)).detach();

  if (script.contains("hold_until")) {
    const std::filesystem::path release = script["hold_until"].get<std::string>();
    log_event({{"event", "holding"}});
    while (!std::filesystem::exists(release, error))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string output;
  if (script.contains("line")) output = fill(script["line"].get<std::string>(), roles);
  if (script.contains("line_hex")) output = from_hex(script["line_hex"].get<std::string>());
  if (const std::size_t length = script.value("pad_to", std::size_t{0});
      !output.empty() && length > output.size())
    output.insert(output.size() - 1, std::string(length - output.size(), ' '));
  const bool printed = corvane::write_all(STDOUT_FILENO, output);
  json realms = json::object(), ports = json::object();
  for (const auto& role : roles) {
    realms[role.name] = role.realm;
    ports[role.name] = role.port;
  }
  log_event({{"event", "printed"}, {"ok", printed}, {"realms", realms}, {"ports", ports}});
  if (script.value("exit_after_line", false)) std::_Exit(0);

  if (const std::size_t log_bytes = script.value("log_bytes", std::size_t{0}); log_bytes > 0) {
    const std::string chunk(8191, 'x');
    std::size_t written = 0;
    bool ok = true;
    while (ok && written < log_bytes) {
      const std::size_t count = std::min(chunk.size(), log_bytes - written);
      ok = corvane::write_all(STDOUT_FILENO, chunk.substr(0, count - 1) + "\n");
      written += count;
    }
    log_event({{"event", "log_written"}, {"ok", ok}, {"bytes", written}});
  }
  while (true) ::pause();
}
