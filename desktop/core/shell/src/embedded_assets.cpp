#include "corvane/shell/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace corvane::shell {
namespace {

std::optional<std::vector<std::uint8_t>> decompress(std::span<const unsigned char> packed) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::vector<std::uint8_t> out;
  const std::uint8_t* next_in = packed.data();
  std::size_t available_in = packed.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buffer[65536];
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof buffer;
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), buffer, next_out);
  }
  BrotliDecoderDestroyInstance(decoder);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(const std::string& path) const {
  const auto it = std::ranges::lower_bound(embedded::files, std::string_view(path), {}, &embedded::File::key);
  if (it == embedded::files.end() || it->key != path) return std::nullopt;
  return decompress(it->brotli);
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> EmbeddedAssets::iterate() const {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  for (const auto& file : embedded::files)
    if (auto bytes = decompress(file.brotli)) out.emplace_back(std::string(file.key), std::move(*bytes));
  return out;
}

std::vector<std::string> EmbeddedAssets::csp_hashes(const std::string& html_path) const {
  if (!html_path.ends_with(".html")) return {};
  return {embedded::script_hashes.begin(), embedded::script_hashes.end()};
}

}  // namespace corvane::shell
