/*
 * Checks how a table of Brotli-compressed files is served: which key and MIME type a request path
 * resolves to, which bytes come back, what happens when the index page is absent or cut short, how
 * keys are normalised and how scripts are hashed. Fixture compresses each file as it is added and
 * owns the result, while the table it hands out only points at that storage. A Fixture must
 * therefore outlive its table, and its files go in before the table is taken.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/assets.hpp"

namespace {

// A small table built at test time the way the build embeds the pages.
class Fixture {
 public:
  void add(const std::string& key, const std::string& data, bool damage = false) {
    // size goes in as the buffer's capacity and comes back as the compressed length, so out is
    // trimmed to it after the call.
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
    std::vector<unsigned char> out(size);
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                          reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data());
    out.resize(size);
    if (damage) out.resize(out.size() / 2);
    stored_.push_back(std::move(out));
    keys_.push_back(key);
    // The entry points into the two deques, so key and bytes are stored first. push_back on a
    // deque leaves existing elements in place; a growing vector would move the strings and leave
    // the pointers to short keys dangling. The last field is the length before compression.
    files_.push_back({keys_.back().c_str(), stored_.back().data(), stored_.back().size(), data.size()});
  }
  platform::AssetTable table() const { return {files_.data(), files_.size()}; }

 private:
  std::deque<std::string> keys_;
  std::deque<std::vector<unsigned char>> stored_;
  std::vector<platform::EmbeddedFile> files_;
};

// The eight-byte PNG signature and some filler. The .svg page holds the same bytes, so its
// image/svg+xml type can only come from its name.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

Fixture pages() {
  Fixture f;
  f.add("/index.html", "<!doctype html><title>index</title>");
  f.add("/blank.html", "<!doctype html><title>blank</title>");
  f.add("/assets/main-abc.js", "console.log(1)");
  f.add("/assets/main-abc.css", "body{}");
  f.add("/assets/pic.png", kPng);
  f.add("/assets/font.woff2", "wOF2....");
  f.add("/assets/slide.svg", kPng);  // an .svg is never sniffed
  f.add("/win_1.2.1.html", "<html>win</html>");
  f.add("/data.json", "{}");
  f.add("/notes.txt", "plain");
  f.add("/odd.xyz", "something");
  f.add("/noext", "bytes");
  return f;
}

}  // namespace

TEST(AssetServing, ResolvesPathsWithTheIndexFallback) {
  Fixture f = pages();
  struct Case {
    const char* path;
    const char* key;
    const char* mime;
  };
  // An exact key wins, then the path with .html added (/win_1.2.1), then the index. Keys are
  // case-sensitive, so /ASSETS/MAIN-ABC.JS ends at the index.
  const Case cases[] = {
      {"/welcome", "/index.html", "text/html"},
      {"/welcome/", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/capture", "/index.html", "text/html"},
      {"/assets/main-abc.js", "/assets/main-abc.js", "text/javascript"},
      {"/assets/main-abc.css", "/assets/main-abc.css", "text/css"},
      {"/ASSETS/MAIN-ABC.JS", "/index.html", "text/html"},
      {"/win_1.2.1", "/win_1.2.1.html", "text/html"},
      {"/%69ndex.%68tml", "/index.html", "text/html"},
      {"/assets//main-abc.js", "/assets/main-abc.js", "text/javascript"},
      {"/assets\\main-abc.js", "/assets/main-abc.js", "text/javascript"},
      {"/./assets/./main-abc.js", "/assets/main-abc.js", "text/javascript"},
      {"/../index.html", "/index.html", "text/html"},
      {"/assets/pic.png", "/assets/pic.png", "image/png"},
      {"/assets/font.woff2", "/assets/font.woff2", "application/font-woff"},
      {"/assets/slide.svg", "/assets/slide.svg", "image/svg+xml"},
      {"/data.json", "/data.json", "application/json"},
      {"/notes.txt", "/notes.txt", "text/plain"},
      {"/odd.xyz", "/odd.xyz", "text/html"},
      {"/noext", "/noext", "application/octet-stream"},
      {"/%ff%fe", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto served = platform::serve_asset(f.table(), c.path);
    ASSERT_TRUE(std::holds_alternative<platform::ServedAsset>(served)) << c.path;
    const auto& asset = std::get<platform::ServedAsset>(served);
    EXPECT_EQ(asset.key, c.key) << c.path;
    EXPECT_EQ(asset.mime_type, c.mime) << c.path;
  }
}

TEST(AssetServing, DecodesTheFileItself) {
  Fixture f = pages();
  auto served = platform::serve_asset(f.table(), "/assets/pic.png");
  EXPECT_EQ(std::get<platform::ServedAsset>(served).data, kPng);
}

TEST(AssetServing, MissingOrDamagedIndexIsAnError) {
  Fixture none;
  none.add("/assets/main.js", "x");
  auto served = platform::serve_asset(none.table(), "/welcome");
  ASSERT_TRUE(std::holds_alternative<std::string>(served));
  EXPECT_EQ(std::get<std::string>(served), "asset not found: welcome");

  Fixture damaged;
  // Half of the compressed stream is dropped, so decoding cannot finish: the lookup gives no value
  // instead of a partial page, and the index fallback fails as if the file were absent.
  damaged.add("/index.html", std::string(4000, 'x') + "tail", /*damage=*/true);
  EXPECT_FALSE(platform::asset_get(damaged.table(), "/index.html").has_value());
  EXPECT_EQ(std::get<std::string>(platform::serve_asset(damaged.table(), "/")),
            "asset not found: index.html");
}

TEST(AssetKeys, NormaliseSeparatorsButKeepDotDot) {
  EXPECT_EQ(platform::asset_key("a//b\\c"), "/a/b/c");
  EXPECT_EQ(platform::asset_key("./a/./b/"), "/a/b");
  // The ".." segment is kept, not resolved against its parent, so such a key matches no entry of a
  // table like the one above.
  EXPECT_EQ(platform::asset_key("../a"), "/../a");
}

TEST(AssetScriptHashes, CoverEachScriptFile) {
  Fixture f;
  f.add("/index.html", "<html></html>");
  f.add("/assets/main.js", "abc");
  auto hashes = platform::script_hashes(f.table());
  ASSERT_EQ(hashes.size(), 1u);
  // SHA-256 of "abc", standard Base64.
  EXPECT_EQ(hashes[0], "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // Two quotes, the 7 characters of "sha256-" and 44 of Base64 for the 32-byte digest: 2 + 7 + 44
  // = 53.
  EXPECT_EQ(hashes[0].size(), 53u);
}
