/*
 * Picks a media type from the part of a path after its last dot, falling back to
 * application/octet-stream when there is none or the table lacks it.
 */
#include <map>
#include <string>

#include "corvane/platform/assets.hpp"

namespace corvane::platform {

std::string content_type(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {"html", "text/html"},        {"js", "text/javascript"},     {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"},  {"svg", "image/svg+xml"},
      {"png", "image/png"},         {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},         {"webp", "image/webp"},        {"ico", "image/x-icon"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},       {"ttf", "font/ttf"},
      {"otf", "font/otf"},          {"wasm", "application/wasm"},  {"txt", "text/plain"},
      {"pdf", "application/pdf"},   {"bcmap", "application/octet-stream"},
      {"pfb", "application/octet-stream"}, {"map", "application/json"},
  };
  // A dot before the last slash belongs to a folder: in "v1.2/readme" the dot is at 2 and the
  // slash at 4, so there is no extension.
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return "application/octet-stream";
  // Matching is case-sensitive, so "HTML" is not found; "app.js.map" is looked up as "map".
  const auto it = types.find(path.substr(dot + 1));
  return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace corvane::platform
