// The embedded pages, kept brotli-compressed and decompressed on each read.
#include <brotli/decode.h>

#include <cassert>
#include <memory>

#include "platform/core/shell_config.h"

namespace wendro {
namespace {

// The stream decoder, because the one-shot call cannot tell a short output buffer from corrupt input.
std::optional<std::string> brotli_decompress(std::string_view compressed) {
  // The decoder uses the default allocator (the three nulls) and is destroyed by the unique_ptr on
  // every return path.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t avail_in = compressed.size();
  // Output is drained through this 4096-byte buffer; each pass appends what the decoder wrote,
  // which is sizeof buffer minus the avail_out left.
  std::uint8_t buffer[4096];
  while (true) {
    std::uint8_t* next_out = buffer;
    std::size_t avail_out = sizeof buffer;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS)
      return avail_in == 0 ? std::optional(std::move(out)) : std::nullopt;
    // NEEDS_MORE_INPUT ends here too: all the input was given at once, so a request for more means
    // the data stops short.
    if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;  // corrupt or truncated
  }
}

}  // namespace

EmbeddedContent::EmbeddedContent(AssetMap assets, std::vector<std::string> global_hashes, HashMap page_hashes)
    : assets_(std::move(assets)),
      global_hashes_(std::move(global_hashes)),
      page_hashes_(std::move(page_hashes)) {}

std::optional<std::string> EmbeddedContent::content_get(std::string_view path) const {
  // The root path is served as the index page.
  if (path == "/") path = "/index.html";
  auto it = assets_.find(path);
  if (it == assets_.end()) return std::nullopt;
  auto bytes = brotli_decompress(it->second);
  // The assert acts only in debug builds; otherwise an asset that fails to decompress comes back
  // as nullopt, the same as a missing path.
  assert(bytes && "an embedded asset does not decompress");
  return bytes;
}

std::vector<std::pair<std::string_view, std::string_view>> EmbeddedContent::content_entries() const {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  out.reserve(assets_.size());
  // The entries hold the compressed bytes, not the decoded ones, as views into assets_ that stay
  // valid while this object lives.
  for (const auto& [path, bytes] : assets_) out.emplace_back(path, bytes);
  return out;
}

std::vector<std::string> EmbeddedContent::content_csp_hashes(std::string_view path) const {
  // The global hashes come first, then the page's own; the path is looked up as given, without the
  // "/" mapping content_get applies.
  std::vector<std::string> out = global_hashes_;
  if (auto it = page_hashes_.find(path); it != page_hashes_.end()) {
    out.insert(out.end(), it->second.begin(), it->second.end());
  }
  return out;
}

}  // namespace wendro
