#pragma once
// Interface assets compiled into the binary, each a brotli stream under its URL path.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/x.js"
  const unsigned char* data;
  std::size_t size;           // stored (compressed) bytes
  std::size_t unpacked_size;  // bytes after decompression
};

// Entries sorted by path (byte order), so lookups are a binary search.
struct AssetTable {
  std::span<const EmbeddedAsset> entries;
  const EmbeddedAsset* find(std::string_view path) const;
};

// The interface built from ui/ (or the placeholder page when it was not built).
const AssetTable& embedded_ui_assets();

// The asset that answers a request path: "" and "/" stand for the page; then the path itself,
// path + ".html", path + "/index.html"; anything else is answered with the page too.
// nullptr only when the table has no "/index.html".
const EmbeddedAsset* lookup_asset(const AssetTable& table, std::string_view path);

// The MIME type for a path's extension; "application/octet-stream" when unknown.
std::string_view mime_type_for(std::string_view path);

// The decompressed bytes; nullopt when the stream is corrupt.
std::optional<std::string> unpack_asset(const EmbeddedAsset& asset);

// The decompressed bytes, shared: callers whose uses overlap get one copy, unpacked once (a caller
// that comes while another unpacks waits for its result), freed when the last of them lets go.
// nullptr when the stream is corrupt. Thread-safe.
std::shared_ptr<const std::string> unpack_asset_shared(const EmbeddedAsset& asset);

// The content-security policy sent with every HTML response.
std::string_view content_security_policy();

}  // namespace quorvel
