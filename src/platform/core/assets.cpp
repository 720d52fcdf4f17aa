/*
 * Serves embedded, Brotli-compressed files by URL path. serve_asset turns the path into a few
 * candidate names, passes each through asset_key to get the form of the table's keys, and returns
 * the first that asset_get can unpack, with its type from asset_mime_type. script_hashes walks the
 * same table and gives one hash source for each script that unpacks. Nothing is cached, so each
 * request decompresses again.
 */
#include "platform/assets.hpp"

#include <brotli/decode.h>
#include <glib.h>

#include <array>

#include "platform/base64.hpp"
#include "platform/glib_owned.hpp"
#include "platform/text.hpp"

namespace platform {

std::optional<std::string> asset_get(const AssetTable& table, std::string_view key) {
  for (std::size_t i = 0; i < table.count; ++i) {
    const EmbeddedFile& file = table.files[i];
    if (key != file.key) continue;
    std::string out(file.size, '\0');
    // Goes in as the room in `out` and comes back as the bytes written; the result counts only
    // when it fills the recorded size exactly.
    std::size_t decoded = out.size();
    if (BrotliDecoderDecompress(file.stored_size, file.data, &decoded,
                                reinterpret_cast<std::uint8_t*>(out.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != file.size)
      return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// Each part gets a leading slash, and empty or "." parts vanish, so "docs\.//a.js" becomes
// "/docs/a.js"; ".." is kept like any other part.
std::string asset_key(std::string_view name) {
  std::string key;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

namespace {

bool starts_with_bytes(std::string_view data, std::string_view magic) {
  return data.size() >= magic.size() && data.substr(0, magic.size()) == magic;
}

std::string mime_from_signature(std::string_view data) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(data, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(data, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts_with_bytes(data, "GIF87a"sv) || starts_with_bytes(data, "GIF89a"sv))
    return "image/gif";
  if (starts_with_bytes(data, "RIFF"sv) && data.size() >= 12 && data.substr(8, 4) == "WEBP"sv)
    return "image/webp";
  if (starts_with_bytes(data, "wOFF"sv) || starts_with_bytes(data, "wOF2"sv))
    return "application/font-woff";
  return "";
}

std::string mime_from_extension(std::string_view key) {
  auto dot = key.rfind('.');
  auto slash = key.rfind('/');
  // A dot before the last slash belongs to a directory: in "/v1.2/readme" the dot is at 3 and the
  // slash at 5, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string_view ext = key.substr(dot + 1);
  static const std::array<std::pair<std::string_view, std::string_view>, 7> table{{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"css", "text/css"},
      {"svg", "image/svg+xml"},
      {"json", "application/json"},
      {"ico", "image/vnd.microsoft.icon"},
      {"txt", "text/plain"},
  }};
  for (const auto& [e, mime] : table)
    if (e == ext) return std::string(mime);
  return "text/html";
}

}  // namespace

std::string asset_mime_type(std::string_view key, std::string_view data) {
  // An .svg key is typed by its name alone; elsewhere a known signature beats the extension, so
  // PNG bytes under "/a.txt" give image/png.
  if (!ends_with(key, ".svg")) {
    std::string sniffed = mime_from_signature(data);
    if (!sniffed.empty()) return sniffed;
  }
  return mime_from_extension(key);
}

std::variant<ServedAsset, std::string> serve_asset(const AssetTable& table,
                                                   std::string_view url_path) {
  std::string path(url_path);
  // One trailing slash goes before decoding, and substr then drops the leading one: "/docs/" gives
  // "docs", tried as "docs", "docs.html", "docs/index.html" and last "index.html". The error is
  // therefore returned only when the index page cannot be had either.
  if (!path.empty() && path.back() == '/') path.pop_back();
  path = percent_decode_lossy(path);
  const std::string name = path.empty() ? "index.html" : path.substr(1);
  for (const std::string& candidate :
       {name, name + ".html", name + "/index.html", std::string("index.html")}) {
    std::string key = asset_key(candidate);
    if (auto data = asset_get(table, key)) {
      std::string mime = asset_mime_type(key, *data);
      return ServedAsset{std::move(key), std::move(mime), std::move(*data)};
    }
  }
  return "asset not found: " + name;
}

std::vector<std::string> script_hashes(const AssetTable& table) {
  std::vector<std::string> hashes;
  for (std::size_t i = 0; i < table.count; ++i) {
    std::string_view key = table.files[i].key;
    if (!ends_with(key, ".js")) continue;
    auto data = asset_get(table, key);
    if (!data) continue;
    // Hashes the unpacked bytes, since a content security policy's hash is checked against the
    // script as the browser gets it; the single quotes added below are part of that syntax.
    const glib::OwnedChecksum sum(g_checksum_new(G_CHECKSUM_SHA256));
    g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(data->data()),
                      static_cast<gssize>(data->size()));
    std::array<guint8, 32> digest{};
    gsize len = digest.size();
    g_checksum_get_digest(sum.get(), digest.data(), &len);
    hashes.push_back("'sha256-" +
                     encode_base64({reinterpret_cast<const char*>(digest.data()), len}) + "'");
  }
  return hashes;
}

}  // namespace platform
