#include "web_asset_scheme.hpp"

#include "corvane/platform/origin.hpp"
#include "corvane/url.hpp"
#include "web_windows_shared.hpp"

namespace corvane::platform::linux_desktop {
namespace {

const std::string channel_data_path = "/" + std::string(channel_data_command) + "/";

// The byte answer `path` names, taken out, when it was meant for `view`.
std::optional<std::vector<std::uint8_t>> take_channel_data(WebWindows::Shared& shared,
                                                           const std::string& path,
                                                           WebKitWebView* view) {
  const auto it = shared.channel_data.find(path.substr(channel_data_path.size()));
  if (it == shared.channel_data.end() || it->second.view != view) return std::nullopt;
  auto bytes = std::move(it->second.bytes);
  shared.channel_data.erase(it);
  return bytes;
}

}  // namespace

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& shared = *static_cast<WebWindows::Shared*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const std::string host = [&] {
    const auto url = parse_url(webkit_uri_scheme_request_get_uri(request));
    return url && url->host ? *url->host : std::string();
  }();
  const bool channel = path.starts_with(channel_data_path);
  auto bytes =
      host != local_host ? std::nullopt
      : channel ? take_channel_data(shared, path, webkit_uri_scheme_request_get_web_view(request))
                : shared.assets.get(path == "/" ? "/index.html" : path);
  if (!bytes) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* owned = new std::vector<std::uint8_t>(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(
      response, channel ? "application/octet-stream" : content_type(path).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace corvane::platform::linux_desktop
