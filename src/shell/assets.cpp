#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <utility>

namespace quorvel {

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  return it != entries.end() && it->path == path ? &*it : nullptr;
}

const EmbeddedAsset* lookup_asset(const AssetTable& table, std::string_view path) {
  if (path.empty() || path == "/") return table.find("/index.html");
  std::string p(path);
  if (p.front() != '/') p.insert(p.begin(), '/');
  if (auto* a = table.find(p)) return a;
  if (auto* a = table.find(p + ".html")) return a;
  std::string dir = p.back() == '/' ? p + "index.html" : p + "/index.html";
  if (auto* a = table.find(dir)) return a;
  return table.find("/index.html");
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> types{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".wav", "audio/wav"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".json", "application/json"},
      {".webp", "image/webp"},
      {".txt", "text/plain"},
  }};
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot);
    for (const auto& [e, type] : types) {
      if (std::equal(e.begin(), e.end(), ext.begin(), ext.end(),
                     [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); })) {
        return type;
      }
    }
  }
  return "application/octet-stream";
}

std::optional<std::string> unpack_asset(const EmbeddedAsset& asset) {
  std::string out(asset.unpacked_size, '\0');
  size_t out_size = out.size();
  auto rc = BrotliDecoderDecompress(asset.size, asset.data, &out_size, reinterpret_cast<uint8_t*>(out.data()));
  // The table records the exact unpacked size; anything else means the stream is not the one
  // that was stored.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.unpacked_size) return std::nullopt;
  return out;
}

namespace {

struct UnpackedSlot {
  std::once_flag once;
  std::optional<std::string> bytes;
};

}  // namespace

std::shared_ptr<const std::string> unpack_asset_shared(const EmbeddedAsset& asset) {
  // A page may ask for one asset many times at once (an image named by many elements); each
  // request holds its bytes until WebKit has read them, so separate copies would pile up.
  static std::mutex mutex;
  static std::map<const EmbeddedAsset*, std::weak_ptr<UnpackedSlot>> slots;
  std::shared_ptr<UnpackedSlot> slot;
  {
    std::lock_guard lock(mutex);
    auto& weak = slots[&asset];
    slot = weak.lock();
    if (!slot) {
      slot = std::make_shared<UnpackedSlot>();
      weak = slot;
    }
  }
  std::call_once(slot->once, [&] { slot->bytes = unpack_asset(asset); });
  if (!slot->bytes) return nullptr;
  return std::shared_ptr<const std::string>(slot, &*slot->bytes);
}

std::string_view content_security_policy() {
  // Fonts ship with the interface, so no web-font hosts. The bridge is a script message handler,
  // not a URL, so connect-src needs no IPC origin.
  return "default-src 'self'; "
         "img-src 'self' data: blob: https://*.scdn.co https://*.spotifycdn.com; "
         "media-src 'self' blob: mediastream:; "
         "style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; "
         "script-src 'self' 'wasm-unsafe-eval' blob:; "
         "worker-src 'self' blob:; "
         "connect-src 'self' https://huggingface.co https://*.huggingface.co https://*.hf.co blob:";
}

}  // namespace quorvel
