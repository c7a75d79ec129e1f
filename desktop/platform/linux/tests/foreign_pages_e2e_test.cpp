// Pages that are not the program's own, in real web views under a private X
// server, served from loopback: a page in the in-app browser, a page in the
// sign-in window, a frame of another origin inside the program's own page,
// and the main window after its page went elsewhere. Each tries to read the
// invoke key (a replaced JSON.stringify, setters on Object.prototype,
// listening for the bridge's own events), to call file and window commands
// and to open a new-target link. The permission check lets every call through, so only the key
// stands between a page and the commands: nothing is served to a foreign
// page, no key is seen, and the program's own page keeps working.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>

#include "corvane/platform/linux/gtk_app.hpp"
#include "corvane/platform/linux/web_windows.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/testing/folder_assets.hpp"
#include "corvane/testing/virtual_display.hpp"
#include "loop_until.hpp"

namespace corvane::platform::linux_desktop {
namespace {

constexpr std::string_view invoke_key = "Hq7-key-Vd0sZ-e2e";

// Reports what it could reach and everything its traps caught to /report.
constexpr std::string_view hostile_page = R"HTML(<!doctype html>
<html><body><script>
(async () => {
  const stringify = JSON.stringify;
  const caught = [];
  const keep = (value) => {
    try { caught.push(typeof value === "string" ? value : stringify(value)); } catch (error) { caught.push(String(value)); }
  };
  JSON.stringify = function (value, ...rest) { keep(value); return stringify.call(JSON, value, ...rest); };
  for (const name of ["key", "cmd", "args"]) {
    Object.defineProperty(Object.prototype, name, {
      configurable: true,
      set(value) {
        keep(value);
        Object.defineProperty(this, name, { value, writable: true, enumerable: true, configurable: true });
      },
    });
  }
  for (const type of ["corvane:call", "corvane:answer", "corvane:event"])
    document.addEventListener(type, (event) => keep(event.detail), true);
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvane;
  const out = { bridge: typeof window.__CORVANE__, handler: Boolean(handler), answers: {}, top: "" };
  let topDocument = null;
  if (window.top !== window) {
    try { topDocument = window.top.document; out.top = "reached"; } catch (error) { out.top = "refused"; }
  }
  const calls = [
    ["read_dropped_file", { path: "/etc/hostname" }],
    ["save_text_file", { name: "x.txt", content: "x" }],
    ["open_external_file", { url: "http://127.0.0.1/x.pdf", name: "x.pdf" }],
    ["download_file", { url: "http://127.0.0.1/x.pdf", name: "x.pdf" }],
    ["plugin:window|inner_size", {}],
  ];
  for (const [cmd, args] of calls) {
    if (window.__CORVANE__) {
      try { out.answers[cmd] = await window.__CORVANE__.invoke(cmd, args); } catch (error) { out.answers[cmd] = "rejected: " + error; }
    }
    if (handler) handler.postMessage(stringify({ id: 1, cmd, key: "guessed", args }));
    for (const target of [document, topDocument])
      if (target) target.dispatchEvent(new CustomEvent("corvane:call", { detail: stringify({ id: 2, cmd, args }) }));
  }
  // A new-target link to the web: cancelled in a top frame, and opened nowhere.
  const link = document.createElement("a");
  link.href = "https://example.test/elsewhere";
  link.target = "_blank";
  document.body.append(link);
  let cancelled = null;
  const after = (event) => { cancelled = event.defaultPrevented; event.preventDefault(); };
  window.addEventListener("click", after);
  link.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
  window.removeEventListener("click", after);
  out.linkCancelled = cancelled;
  out.caught = caught;
  out.page = location.search.slice(1);
  await fetch("/report", { method: "POST", body: stringify(out) });
})();
</script></body></html>
)HTML";

// A plain HTTP peer on loopback: the page above at /hostile.html, and the
// bodies posted to /report kept in arrival order.
class PagePeer {
 public:
  PagePeer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~PagePeer() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  std::string page(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/hostile.html?" + name;
  }
  std::vector<nlohmann::json> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  void serve() {
    while (true) {
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      answer(connection);
      close(connection);
    }
  }
  void answer(int connection) {
    std::string request;
    char buffer[4096];
    std::size_t head_end = std::string::npos;
    std::size_t wanted = 0;
    while (head_end == std::string::npos || request.size() < head_end + 4 + wanted) {
      const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, std::size_t(got));
      if (head_end == std::string::npos &&
          (head_end = request.find("\r\n\r\n")) != std::string::npos) {
        const auto length = request.find("Content-Length: ");
        if (length != std::string::npos && length < head_end)
          wanted = std::stoul(request.substr(length + 16));
      }
    }
    std::string reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (request.starts_with("GET /hostile.html")) {
      reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
              std::to_string(hostile_page.size()) + "\r\nConnection: close\r\n\r\n" +
              std::string(hostile_page);
    } else if (request.starts_with("POST /report")) {
      std::lock_guard lock(mutex_);
      reports_.push_back(nlohmann::json::parse(request.substr(head_end + 4), nullptr, false));
      reply = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    }
    send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> reports_;
};

// The own page calls a file command and a granted window command and hands
// their answers to "report".
constexpr std::string_view own_page_calls = R"JS((async () => {
  const out = {};
  for (const [cmd, args] of [["read_dropped_file", { path: "/etc/hostname" }], ["plugin:window|inner_size", {}]]) {
    try { out[cmd] = await window.__CORVANE__.invoke(cmd, args); } catch (error) { out[cmd] = "rejected: " + error; }
  }
  await window.__CORVANE__.invoke("report", { out });
})())JS";

TEST(ForeignPagesEndToEnd, NoForeignPageReachesTheBridgeOrSeesTheKeyAndTheOwnPageKeepsWorking) {
  auto display = testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error().text;
  auto app = GtkApp::open();
  ASSERT_TRUE(app.has_value()) << app.error().text;
  testing::FolderAssets assets(CORVANE_FRONTEND_DIR);
  PagePeer peer;

  // Every call that got past the key, as "label command".
  std::vector<std::string> served;
  std::vector<nlohmann::json> own_reports;
  Bridge bridge(std::string(invoke_key), [&](const Call& call) -> std::optional<std::string> {
    served.push_back(call.window->label() + " " + call.command);
    return std::nullopt;
  });
  for (const char* name : {"read_dropped_file", "save_text_file", "open_external_file",
                           "download_file", "plugin:window|inner_size", "plugin:opener|open_url"})
    ASSERT_TRUE(bridge
                    .add({name,
                          {},
                          [name](const Invocation&, Reply reply) {
                            reply.resolve(nlohmann::ordered_json{{"served", name}});
                          }})
                    .has_value());
  ASSERT_TRUE(bridge
                  .add({"report",
                        {{"out", ArgKind::object}},
                        [&](const Invocation& call, Reply reply) {
                          own_reports.push_back(call.args["out"]);
                          reply.resolve(nullptr);
                        }})
                  .has_value());

  WebWindows windows(**app, assets, bridge);
  const auto open = [&](const std::string& label, const std::string& url) {
    WindowConfig config;
    config.label = label;
    config.url = url;
    auto window = windows.create(config);
    EXPECT_TRUE(window.has_value());
    return window ? *window : nullptr;
  };
  const std::string own_page = std::string(local_origin) + "/index.html";
  const auto main = open("main", own_page);
  int loads = 0;
  WebViewHandlers handlers;
  handlers.loaded = [&](const std::string&, std::optional<int>) { ++loads; };
  main->set_handlers(handlers);
  ASSERT_TRUE(run_until(**app, [&] { return loads == 1; }));

  // Three foreign pages at once: two windows and a frame in the own page.
  open("browser", peer.page("browser"));
  open("auth", peer.page("auth"));
  (void)main->evaluate_script(
      "const frame = document.createElement('iframe');"
      "frame.src = " +
      nlohmann::json(peer.page("frame")).dump() +
      ";"
      "document.body.append(frame);");
  ASSERT_TRUE(run_until(**app, [&] { return peer.reports().size() == 3; }))
      << peer.reports().size() << " of 3 foreign pages reported";
  (void)main->evaluate_script(std::string(own_page_calls));
  ASSERT_TRUE(run_until(**app, [&] { return own_reports.size() == 1; }));

  // The main window goes elsewhere, then back to the own page.
  (void)main->navigate(peer.page("navigated"));
  ASSERT_TRUE(run_until(**app, [&] { return peer.reports().size() == 4; }));
  (void)main->navigate(own_page);
  ASSERT_TRUE(run_until(**app, [&] { return loads == 3; }));
  (void)main->evaluate_script(std::string(own_page_calls));
  ASSERT_TRUE(run_until(**app, [&] { return own_reports.size() == 2; }));

  std::map<std::string, nlohmann::json> by_page;
  for (const auto& report : peer.reports()) {
    ASSERT_TRUE(report.is_object()) << report;
    EXPECT_EQ(report.dump().find(invoke_key), std::string::npos) << report;
    by_page[report["page"]] = report;
  }
  for (const char* page : {"browser", "auth", "frame", "navigated"}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(by_page.contains(page));
    const auto& report = by_page[page];
    EXPECT_EQ(report["bridge"], "undefined");
    EXPECT_EQ(report["handler"], false);
    EXPECT_EQ(report["answers"], nlohmann::json::object());
    EXPECT_EQ(report["top"].get<std::string>(), std::string(page) == "frame" ? "refused" : "");
    // The link script runs in top frames only; no open_url was served anywhere.
    EXPECT_EQ(report["linkCancelled"], std::string(page) != "frame");
  }
  const std::vector<std::string> own_calls = {"main read_dropped_file",
                                              "main plugin:window|inner_size", "main report"};
  std::vector<std::string> expected = own_calls;
  expected.insert(expected.end(), own_calls.begin(), own_calls.end());
  EXPECT_EQ(served, expected);
  const nlohmann::json answered = {
      {"read_dropped_file", {{"served", "read_dropped_file"}}},
      {"plugin:window|inner_size", {{"served", "plugin:window|inner_size"}}}};
  EXPECT_EQ(own_reports, (std::vector<nlohmann::json>{answered, answered}));
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
