#pragma once
// The local pages carried inside the binary, and how a request path of the local application origin
// becomes one of them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/embedded.hpp"

namespace platform {

struct AssetTable {
  const EmbeddedFile* files = nullptr;
  std::size_t count = 0;
};

// The table generated from the built pages.
AssetTable page_assets();

// Exact lookup of a key ("/index.html"); decodes the stored Brotli stream. Nothing for a missing
// key or a stream that does not decode.
std::optional<std::string> asset_get(const AssetTable& table, std::string_view key);

// A tried name ("assets//x.js", "a\\b") as a table key ("/assets/x.js").
std::string asset_key(std::string_view name);

struct ServedAsset {
  std::string key;
  std::string mime_type;
  std::string data;
};

// Resolves the path of a request ("/welcome/", "/assets/main.js"), falling back to "index.html".
// The error text is "asset not found: " followed by the name.
std::variant<ServedAsset, std::string> serve_asset(const AssetTable& table,
                                                   std::string_view url_path);

// The content type of a found file: its own signature first, then the text after the key's last
// ".".
std::string asset_mime_type(std::string_view key, std::string_view data);

// "'sha256-<Base64>'" for every script file of the table.
std::vector<std::string> script_hashes(const AssetTable& table);

}  // namespace platform
