#include "corvane/http_client.hpp"

#include <curl/curl.h>

#include "corvane/ascii.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

namespace corvane::http {
namespace {

struct Transfer {
  const Sink* sink = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  Response response;
  bool head_seen = false;
  bool stopped = false;
  bool follow_redirects = false;
  CURL* handle = nullptr;
  std::chrono::steady_clock::time_point last_piece{};
  bool stalled = false;
  std::size_t body_limit = default_body_limit;
  bool over_limit = false;
};

bool redirect_status(long status);

long response_status(Transfer& transfer) {
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = status;
  return status;
}

// An answer that is neither interim nor a redirect about to be followed.
bool final_answer(Transfer& transfer) {
  const long status = response_status(transfer);
  return status >= 200 && !(transfer.follow_redirects && redirect_status(status));
}

// Shows the final head to the sink, once; false when the sink stops there.
bool open_body(Transfer& transfer) {
  if (transfer.head_seen) return true;
  transfer.head_seen = true;
  transfer.last_piece = std::chrono::steady_clock::now();
  if (transfer.sink->head && !transfer.sink->head(transfer.response)) {
    transfer.stopped = true;
    return false;
  }
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    transfer.response.headers.clear();  // a new answer (after 100 Continue)
    return size * count;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // The blank line ends a head.
  if (line.empty() && transfer.sink && final_answer(transfer) && !open_body(transfer)) return 0;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  transfer.response.headers.emplace_back(ascii::lower(line.substr(0, colon)), std::string(value));
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // A followed redirect's own body is not wanted.
  if (!final_answer(transfer)) return bytes;
  if (!transfer.sink) {
    if (bytes > transfer.body_limit - transfer.response.body.size()) {
      transfer.over_limit = true;
      return CURL_WRITEFUNC_ERROR;
    }
    transfer.response.body.append(data, bytes);
    return bytes;
  }
  if (!open_body(transfer)) return CURL_WRITEFUNC_ERROR;
  transfer.last_piece = std::chrono::steady_clock::now();
  if (transfer.sink->data && !transfer.sink->data({data, bytes})) {
    transfer.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.cancel && transfer.cancel->load()) {
    transfer.stopped = true;
    return 1;
  }
  if (transfer.head_seen && transfer.sink->piece_timeout &&
      std::chrono::steady_clock::now() - transfer.last_piece > *transfer.sink->piece_timeout) {
    transfer.stalled = true;
    return 1;
  }
  return 0;
}

bool redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Scheme, host and port as they decide where credentials may go.
std::optional<std::string> origin_of(const std::string& url) {
  const auto parsed = parse_url(url);
  if (!parsed) return std::nullopt;
  return parsed->origin();
}

bool credential_header(const std::string& name) {
  const std::string lower = ascii::lower(name);
  return lower == "authorization" || lower == "proxy-authorization" || lower == "cookie";
}

struct CurlList {
  curl_slist* list = nullptr;
  ~CurlList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

}  // namespace

std::string body_over_limit(std::size_t limit) {
  return "the answer's body is larger than " + std::to_string(limit) + " bytes";
}

std::optional<std::string> Response::header(std::string_view name) const {
  const std::string wanted = ascii::lower(name);
  for (const auto& [key, value] : headers)
    if (key == wanted) return value;
  return std::nullopt;
}

Client::Client(Settings settings) : settings_(std::move(settings)) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
  curl_ = curl_easy_init();
}

Client::~Client() {
  curl_easy_cleanup(static_cast<CURL*>(curl_));
}

Result<Response> Client::send(const Request& request, const Sink* sink,
                              const std::atomic<bool>* cancel) {
  auto* curl = static_cast<CURL*>(curl_);
  if (!curl) return fail("cannot create an HTTP handle");
  std::string method = request.method;
  std::string url = request.url;
  std::string body = request.body;
  const auto first_origin = origin_of(url);
  bool credentials = true;
  for (int hops = 0;; ++hops) {
    curl_easy_reset(curl);
    Transfer transfer{sink,  cancel,
                      {},    false,
                      false, bool(settings_.redirect),
                      curl,  {},
                      false, settings_.body_limit,
                      false};
    char error_text[CURL_ERROR_SIZE] = {};
    CurlList headers, routes;
    for (const auto& [name, value] : request.headers)
      if (credentials || !credential_header(name)) headers.add(name + ": " + value);
    if (!body.empty() || method == "POST" || method == "PUT") headers.add("Expect:");
    for (const auto& route : settings_.seam.routes)
      routes.add(route.host + ":" + std::to_string(route.port) + ":" + route.to_host + ":" +
                 std::to_string(route.to_port));
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, routes.list);
    // An empty proxy is libcurl's word for "none, not even the environment's".
    if (!settings_.environment_proxy) curl_easy_setopt(curl, CURLOPT_PROXY, "");
    if (!settings_.seam.extra_ca_file.empty())
      curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.seam.extra_ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings_.connect_timeout.count()));
    // "Slower than 1 byte a second for the read time-out" is libcurl's form of a read time-out.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     std::max<long>(1, static_cast<long>(settings_.read_timeout.count() / 1000)));
    if (settings_.total_timeout)
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                       static_cast<long>(settings_.total_timeout->count()));
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (!body.empty() || method == "POST" || method == "PUT") {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = status;
    transfer.response.url = url;
    if (transfer.stalled) return fail(sink->piece_timeout_text);
    if (transfer.over_limit) return fail(body_over_limit(settings_.body_limit));
    if (transfer.stopped) return fail(sink ? sink->stopped_text : "transfer stopped");
    if (code != CURLE_OK)
      return fail(error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code)));
    if (settings_.redirect && redirect_status(status)) {
      char* location = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
      if (location) {
        auto target = parse_url(location);
        if (!target) return fail(target.error().text);
        if (auto refusal = settings_.redirect(*target, hops + 1)) return fail(*refusal);
        url = target->href();
        // Once the chain has left the first origin it never carries them again.
        if (origin_of(url) != first_origin) credentials = false;
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
          method = "GET";
          body.clear();
        }
        continue;
      }
    }
    if (sink && !transfer.head_seen && sink->head && !sink->head(transfer.response))
      return fail(sink->stopped_text);
    return std::move(transfer.response);
  }
}

}  // namespace corvane::http
