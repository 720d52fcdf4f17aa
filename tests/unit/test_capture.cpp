// Screen capture without a display: where the capture windows go, which pixels a selection
// stands for, the pixels read back from the display, the PNG and its data URL, and the order of
// the steps against an in-memory framework and screen.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "capture/capture.hpp"
#include "capture/capture_geometry.hpp"
#include "capture/capture_windows.hpp"
#include "capture/data_url.hpp"
#include "main/commands/dispatcher.hpp"
#include "platform/origin.hpp"
#include "platform/pixel_rows.hpp"
#include "platform/png.hpp"
#include "platform/screen_grab.hpp"
#include "support/fake_app.hpp"
#include "support/fake_invocation.hpp"
#include "utils/locale.hpp"
#include "window_labels.hpp"

using testing_support::FakeApp;
using testing_support::MainLoop;

namespace {

using platform::GrabArea;
using platform::GrabRect;
using platform::GrabScreen;
using platform::Monitor;

// The two signed limits and the unsigned one are the values that out-of-range results are expected
// to stop at in the geometry tables below.
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
// NaN compares unequal to everything, itself included, so it can mark an expected value that no
// EXPECT_EQ may look at.
const double kNaN = std::nan("");

// Size and position are the monitor's physical values divided by its scale, with the fraction of a
// size cut. Row D gives 1281 / 2 = 640.5, so 640, and 1025 / 2 = 512.5, so 512. In row E 1920 /
// 1e-9 is far beyond 32 bits and stops at the largest value. In row F 0 / 0 is NaN and becomes
// width 0, while 1080 / 0 is infinite and becomes the largest height.
TEST(CaptureGeometry, EachWindowCoversItsMonitor) {
  struct Row {
    Monitor monitor;
    platform::Size size;
    platform::Position position;
  };
  for (const Row& row : std::vector<Row>{
           {{"A", 0, 0, 1920, 1080, 1.0}, {1920, 1080}, {0, 0}},
           // 2560 / 1.5 = 1706.67 is cut, the corner is the physical (1920, 0) in logical pixels.
           {{"B", 1920, 0, 2560, 1440, 1.5}, {1706, 960}, {1280, 0}},
           {{"C", -3840, 0, 3840, 2160, 2.0}, {1920, 1080}, {-1920, 0}},
           {{"D", 0, 1080, 1281, 1025, 2.0}, {640, 512}, {0, 540}},
           {{"E", 0, 0, 1920, 1080, 1e-9}, {kU32Max, kU32Max}, {0, 0}},
           {{"F", 0, 0, 0, 1080, 0.0}, {0, kU32Max}, {kNaN, kNaN}},
       }) {
    const auto g = app::capture_window_geometry(row.monitor);
    EXPECT_EQ(g.size.width, row.size.width) << row.monitor.name;
    EXPECT_EQ(g.size.height, row.size.height) << row.monitor.name;
    // Row F has no position to compare: 0 / 0 would fail any equality check, even against NaN, so
    // that row checks the size only.
    if (std::isnan(row.position.x)) continue;
    EXPECT_EQ(g.position.x, row.position.x) << row.monitor.name;
    EXPECT_EQ(g.position.y, row.position.y) << row.monitor.name;
  }
}

TEST(CaptureGeometry, SelectionScaledToPhysicalPixels) {
  struct Row {
    app::Area area;
    double scale;
    GrabArea expected;
  };
  for (const Row& row : std::vector<Row>{
           {{100, 50, 200, 100}, 1.5, {150, 75, 300, 150}},
           {{100, 50, 200, 100}, 1.0, {100, 50, 200, 100}},
           {{3, 3, 3, 3}, 1.25, {3, 3, 3, 3}},  // 3.75 is cut toward zero
           {{-3, 0, 0, 0}, 1.25, {-3, 0, 0, 0}},
           {{kI32Max, kI32Min, kU32Max, 1}, 2.0, {kI32Max, kI32Min, kU32Max, 2}},
           {{1, 1, 1, 1}, kNaN, {0, 0, 0, 0}},
           {{5, 5, 5, 5}, -1.0, {-5, -5, 0, 0}},
           {{5, 5, 5, 5}, INFINITY, {kI32Max, kI32Max, kU32Max, kU32Max}},
       }) {
    EXPECT_EQ(app::scale_area(row.area, row.scale), row.expected) << row.scale;
  }
}

// The factor must be applied exactly once. When the grab screen reports 1.0 the area is multiplied
// here by the monitor's 1.5; when it reports 1.5 the area passes unchanged, because grab_rectangle
// multiplies by the screen's factor itself. Both routes end at x = 1920 + 150 = 2070, y = 75 and a
// size of 300 x 150.
TEST(CaptureGeometry, TheFacilityScalesWhenItsOwnFactorIsNotOne) {
  const app::Area area{100, 50, 200, 100};
  const Monitor monitor{"B", 1920, 0, 2560, 1440, 1.5};
  EXPECT_EQ(app::grab_area_for(area, monitor, {1920, 0, 2560, 1440, 1.0f}),
            (GrabArea{150, 75, 300, 150}));
  EXPECT_EQ(app::grab_area_for(area, monitor, {1920, 0, 2560, 1440, 1.5f}),
            (GrabArea{100, 50, 200, 100}));
  // Either way the same physical pixels are read.
  EXPECT_EQ(platform::grab_rectangle({1920, 0, 2560, 1440, 1.5f}, {100, 50, 200, 100}),
            platform::grab_rectangle({1920, 0, 2560, 1440, 1.0f}, {150, 75, 300, 150}));
}

TEST(CaptureGeometry, MonitorByExactNameAndScreenByPosition) {
  // The first monitor has an empty name and the other two share one, so the same list serves both
  // the nameless lookup and the rule that the first match wins.
  const std::vector<Monitor> monitors{
      {"", 0, 0, 100, 100, 1}, {"DP-1", 100, 0, 100, 100, 1}, {"DP-1", 200, 0, 100, 100, 1}};
  EXPECT_EQ(app::find_monitor(monitors, "DP-1")->x, 100);  // the first of the name
  EXPECT_FALSE(app::find_monitor(monitors, ""));           // a nameless monitor is never found
  EXPECT_FALSE(app::find_monitor(monitors, "dp-1"));
  EXPECT_FALSE(app::find_monitor(monitors, "DP-1 "));

  // Two screens sit at (100, 0) with different sizes. The 50 x 50 one comes first and is chosen
  // for a 100 x 100 monitor, which shows that size takes no part in the match.
  const std::vector<GrabScreen> screens{
      {200, 0, 100, 100, 1.0f}, {100, 0, 50, 50, 1.0f}, {100, 0, 100, 100, 1.0f}};
  EXPECT_EQ(app::screen_at(screens, monitors[1])->width, 50u);  // by position; the first wins
  EXPECT_EQ(app::screen_at(screens, monitors[2])->x, 200);
  // One pixel of difference in y is enough for no match; there is no search for the nearest
  // screen.
  EXPECT_FALSE(app::screen_at(screens, {"X", 100, 1, 100, 100, 1}));
}

// The area is relative to the screen, the result is in desktop coordinates, and what lies outside
// is cut off. For {1270, 1000, 50, 50} only 1280 - 1270 = 10 columns and 1024 - 1000 = 24 rows
// remain, starting at 1920 + 1270 = 3190. An area that merely touches an edge, such as x = -10
// with width 10, leaves nothing and gives nullopt rather than an empty rectangle.
TEST(GrabRectangle, ClippedToTheScreen) {
  const GrabScreen screen{1920, 0, 1280, 1024, 1.0f};
  struct Row {
    GrabArea area;
    std::optional<GrabRect> expected;
  };
  for (const Row& row : std::vector<Row>{
           {{10, 20, 30, 40}, GrabRect{1930, 20, 30, 40}},
           {{1270, 1000, 50, 50}, GrabRect{3190, 1000, 10, 24}},
           {{-10, -20, 30, 40}, GrabRect{1920, 0, 20, 20}},
           {{-5, -5, kU32Max, kU32Max}, GrabRect{1920, 0, 1280, 1024}},
           {{kI32Max - 1, 0, kU32Max, 10}, std::nullopt},  // x + width beyond 32 bits
           {{1280, 0, 10, 10}, std::nullopt},
           {{-10, 0, 10, 10}, std::nullopt},
           {{10, 10, 0, 10}, std::nullopt},
       }) {
    EXPECT_EQ(platform::grab_rectangle(screen, row.area), row.expected)
        << row.area.x << "," << row.area.y << " " << row.area.width << "x" << row.area.height;
  }
  // A factor that is zero, negative, NaN or infinite cannot give a usable rectangle, so the result
  // is nullopt even though the area itself lies well inside the screen.
  for (float scale : {0.0f, -1.0f, NAN, INFINITY})
    EXPECT_FALSE(platform::grab_rectangle({0, 0, 10, 10, scale}, {0, 0, 5, 5})) << scale;
}

std::string rgba(std::initializer_list<std::uint32_t> pixels) {
  // Bytes are taken from the highest to the lowest by shifting, so 0x102030ff becomes 10 20 30 ff
  // whatever the byte order of the machine running the test.
  std::string out;
  for (auto p : pixels)
    for (int shift : {24, 16, 8, 0}) out += static_cast<char>((p >> shift) & 0xff);
  return out;
}

// A picture of a 6 x 4 screen at (100, 50), 3 bytes a pixel in rows of 20 bytes.
struct CutPicture final : platform::ScreenPicture {
  GrabScreen at{100, 50, 6, 4, 1.0f};
  // 80 bytes are 4 rows of 20. Each row uses 6 * 3 = 18 bytes for pixels and leaves 2 as padding.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(80);
  // Must stay declared after `bytes`: members are initialised in declaration order, and this one
  // takes the vector's data pointer. For the same reason the vector must not be resized
  // afterwards, and a copy of the struct would still point into the original.
  platform::PixelRows all{bytes.data(), 20, 6, 4, {24, false, 0xff0000, 0xff00, 0xff}};
  const GrabScreen& screen() const override { return at; }
  const platform::PixelRows& rows() const override { return all; }
};

// A cut is a view into the picture: a pointer to its first byte, a size, and the picture's own
// stride. With factor 2.0 the area {1, 1, 1, 1} becomes {2, 2, 2, 2}, so the offset is 2 rows * 20
// + 2 pixels * 3 = 46. Offsets count from the picture's corner, so the screen's position at (100,
// 50) must not appear in them.
TEST(ScreenPictureCut, RowsOfTheAreaInsideThePicture) {
  struct Row {
    const char* why;
    float scale;
    std::uint32_t held_width;  // what the picture holds of the screen's 6 columns
    GrabArea area;
    std::ptrdiff_t offset;  // of the first byte; -1: nothing to cut
    std::uint32_t width, height;
  };
  for (const Row& row : std::vector<Row>{
           {"inside", 1.0f, 6, {1, 2, 3, 2}, 2 * 20 + 1 * 3, 3, 2},
           {"the whole", 1.0f, 6, {0, 0, 6, 4}, 0, 6, 4},
           {"over the edges", 1.0f, 6, {-2, -1, 5, 9}, 0, 3, 4},
           {"beyond the held part", 1.0f, 4, {2, 0, 4, 1}, 2 * 3, 2, 1},
           {"the facility's own factor", 2.0f, 6, {1, 1, 1, 1}, 2 * 20 + 2 * 3, 2, 2},
           {"right of it", 1.0f, 6, {6, 0, 2, 2}, -1, 0, 0},
           {"empty", 1.0f, 6, {1, 1, 0, 3}, -1, 0, 0},
       }) {
    // Built anew for each row, since the next two lines change its scale and width and must not
    // affect the rows that follow.
    CutPicture picture;
    picture.at.scale = row.scale;
    // The picture may hold fewer columns than the screen claims. With 4 held, an area of columns 2
    // to 5 is cut to columns 2 and 3, because reading further would run into the padding and the
    // next row.
    picture.all.width = row.held_width;
    const auto part = platform::cut(picture, row.area);
    // A negative offset marks the rows that expect no cut; skipping the rest keeps the test from
    // reading an empty optional.
    if (row.offset < 0) {
      EXPECT_FALSE(part) << row.why;
      continue;
    }
    ASSERT_TRUE(part) << row.why;
    // Subtracting the two pointers is meaningful only because the cut refers to the picture's own
    // buffer; a copied result would fail here.
    EXPECT_EQ(part->data - picture.bytes.data(), row.offset) << row.why;
    EXPECT_EQ(part->width, row.width) << row.why;
    EXPECT_EQ(part->height, row.height) << row.why;
    EXPECT_EQ(part->stride, 20u) << row.why << ": no pixel copied";
  }
}

// A pixel is assembled into one number by the layout's byte order, then each mask picks its
// channel. Bytes 30 20 10 00, low byte first, make 0x00102030, and the mask 0xff0000 yields red
// 0x10. Channels narrower than 8 bits are stretched to the full range: in 5-6-5 a red of 31 and a
// green of 63 both become 255. Alpha comes out as 0xff whatever the source held.
TEST(PixelRows, EveryLayoutGivesOpaqueRgba) {
  struct Row {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t stride;
    std::uint32_t width, height;
    platform::PixelLayout layout;
    std::string expected;
  };
  const platform::PixelLayout bgrx{32, false, 0xff0000, 0x00ff00, 0x0000ff};
  for (const Row& row : std::vector<Row>{
           // Two rows of one pixel each, with padding after each row; the unused byte is ignored.
           {"32-bit BGRX",
            {0x30, 0x20, 0x10, 0x00, 0xee, 0xee, 0x03, 0x02, 0x01, 0x7f, 0xee, 0xee},
            6,
            1,
            2,
            bgrx,
            rgba({0x102030ff, 0x010203ff})},
           {"RGBA bytes, alpha made opaque",
            {0x10, 0x20, 0x30, 0x00, 0x01, 0x02, 0x03, 0x80},
            8,
            2,
            1,
            platform::kRgbaBytes,
            rgba({0x102030ff, 0x010203ff})},
           {"32-bit RGBX, high byte first",
            {0x00, 0x10, 0x20, 0x30},
            4,
            1,
            1,
            {32, true, 0xff0000, 0x00ff00, 0x0000ff},
            rgba({0x102030ff})},
           {"32-bit, red in the low byte, blue in the third",
            {0x10, 0x20, 0x30, 0x00},
            4,
            1,
            1,
            {32, false, 0x0000ff, 0x00ff00, 0xff0000},
            rgba({0x102030ff})},
           {"32-bit, channels in the high three bytes",
            {0x00, 0x30, 0x20, 0x10},
            4,
            1,
            1,
            {32, false, 0xff000000, 0x00ff0000, 0x0000ff00},
            rgba({0x102030ff})},
           {"24-bit packed",
            {0x30, 0x20, 0x10, 0x03, 0x02, 0x01},
            6,
            2,
            1,
            {24, false, 0xff0000, 0x00ff00, 0x0000ff},
            rgba({0x102030ff, 0x010203ff})},
           // 5-6-5: white, pure red, pure green, pure blue; each channel scaled to 0..255.
           {"16-bit 5-6-5",
            {0xff, 0xff, 0x00, 0xf8, 0xe0, 0x07, 0x1f, 0x00},
            8,
            4,
            1,
            {16, false, 0xf800, 0x07e0, 0x001f},
            rgba({0xffffffff, 0xff0000ff, 0x00ff00ff, 0x0000ffff})},
       }) {
    // Starting with one character already in the string shows that the pixels are appended after
    // it and that earlier content is kept.
    std::string out = "x";
    ASSERT_TRUE(platform::append_rgba(
        {row.bytes.data(), row.stride, row.width, row.height, row.layout}, out))
        << row.name;
    EXPECT_EQ(out, "x" + row.expected) << row.name;
  }
}

// Each row breaks one thing: a layout without colour masks, an unsupported depth, the mask
// 0xff00ff whose bits are not adjacent, a 7-byte stride for two pixels, or a null pointer with a
// non-empty size. Both consumers of PixelRows have to refuse.
TEST(PixelRows, RefusesWhatItCannotRead) {
  const std::vector<std::uint8_t> bytes(64, 0);
  struct Row {
    const char* why;
    platform::PixelRows rows;
  };
  for (const Row& row : std::vector<Row>{
           {"pseudo-colour", {bytes.data(), 4, 1, 1, {8, false, 0, 0, 0}}},
           {"12 bits", {bytes.data(), 4, 1, 1, {12, false, 0xf00, 0x0f0, 0x00f}}},
           {"a mask with a gap", {bytes.data(), 4, 1, 1, {32, false, 0xff00ff, 0x00ff00, 0x0f}}},
           {"rows too short", {bytes.data(), 7, 2, 1, {}}},
           {"no pixels at all", {nullptr, 8, 2, 1, {}}},
       }) {
    std::string out;
    EXPECT_FALSE(platform::append_rgba(row.rows, out)) << row.why;
    // A refusal must come before anything is written, so that a caller never holds part of a
    // picture.
    EXPECT_TRUE(out.empty()) << row.why;
    EXPECT_FALSE(platform::encode_png(row.rows)) << row.why;
  }
}

// The image libpng reads back from `png`, as RGBA.
std::optional<platform::Image> decode(const std::string& png) {
  // libpng's simplified interface expects the structure to be zeroed and its version set before
  // the first call, otherwise the read is rejected.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  // Set between the two read calls: it asks libpng to convert whatever the file holds to RGBA, and
  // PNG_IMAGE_SIZE below computes the buffer size from it.
  image.format = PNG_FORMAT_RGBA;
  platform::Image out{static_cast<int>(image.width), static_cast<int>(image.height), ""};
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, which is how Image keeps its pixels. The null
  // background is acceptable because the output format keeps alpha.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
  return out;
}

TEST(Png, DecodesToTheSamePixels) {
  // Short pictures are deflated whole; tall ones in bands of rows, whose seams must not show.
  for (int height : {1, 19, 300, 1081}) {
    platform::Image image{37, height, ""};
    // Each pixel depends on both x and y, so a lost, repeated or swapped row changes the result.
    // The low byte is alpha and varies too: encoding an Image has to keep alpha, unlike
    // append_rgba, which makes it opaque. For tall pictures y * 13 exceeds a byte and runs into
    // red, which does no harm because the same pixels are used for the comparison.
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        image.rgba += rgba({static_cast<std::uint32_t>((x * 7) << 24 | (y * 13) << 16 |
                                                       ((x ^ y) & 0xff) << 8 | (x + y) % 256)});
    const auto png = platform::encode_png(image);
    ASSERT_TRUE(png) << height;
    // These eight bytes are the PNG signature. They are compared on their own so that a failure
    // here can be told apart from wrong pixels.
    EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(decode(*png), image) << height;
  }
}

TEST(Png, RowsOfTheDisplayEncodeAsTheirRgba) {
  // A 3 x 2 BGRX picture with row padding, as a display hands it out.
  const std::vector<std::uint8_t> bytes{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0xee, 0xee, 0xee, 0xee,
                                        9, 8, 7, 0, 6, 5, 4, 0, 3, 2, 1, 0, 0xee, 0xee, 0xee, 0xee};
  // Three pixels of 4 bytes take 12 of the 16 bytes in a row; the other 4 are 0xee, so padding
  // mistaken for pixels would show up in the decoded picture.
  const platform::PixelRows rows{bytes.data(), 16, 3, 2, {32, false, 0xff0000, 0x00ff00, 0x0000ff}};
  const auto png = platform::encode_png(rows);
  ASSERT_TRUE(png);
  std::string expected;
  ASSERT_TRUE(platform::append_rgba(rows, expected));
  EXPECT_EQ(decode(*png), (platform::Image{3, 2, expected}));
  // The expected string comes from append_rgba, which is itself under test, so its start is pinned
  // to values worked out by hand: bytes 1, 2, 3 are blue, green and red, hence 03 02 01 ff.
  EXPECT_EQ(expected.substr(0, 8), rgba({0x030201ff, 0x060504ff}));
}

// The pixel string must hold exactly width * height * 4 bytes of a non-empty picture. 2 x 2 needs
// 16 and gets 15. The width of -1 comes with 8 bytes, the size that a check ignoring the sign
// would accept.
TEST(Png, RefusesImagesThatAreNotWhole) {
  EXPECT_FALSE(platform::encode_png({0, 0, ""}));
  EXPECT_FALSE(platform::encode_png({2, 2, std::string(15, '\0')}));
  EXPECT_FALSE(platform::encode_png({-1, 2, std::string(8, '\0')}));
}

// The last row is chosen for the alphabet: fb ff bf splits into the six-bit values 62, 63, 62, 63,
// which are + / + / in standard Base64 and - _ - _ in the URL variant.
TEST(DataUrl, StandardPaddedBase64) {
  // RFC 4648's test vectors.
  struct Row {
    // Read as a C string, so a row cannot contain a zero byte: the text would end there.
    const char* bytes;
    const char* base64;
  };
  for (const Row& row : std::vector<Row>{{"", ""},
                                         {"f", "Zg=="},
                                         {"fo", "Zm8="},
                                         {"foo", "Zm9v"},
                                         {"foob", "Zm9vYg=="},
                                         {"fooba", "Zm9vYmE="},
                                         {"foobar", "Zm9vYmFy"},
                                         {"\xfb\xff\xbf", "+/+/"}}) {
    const std::string url = app::png_data_url(row.bytes);
    EXPECT_EQ(url, std::string("data:image/png;base64,") + row.base64);
    // The JSON form has to parse back to exactly the same URL, so it is a complete quoted JSON
    // string and not bare text.
    EXPECT_EQ(nlohmann::json::parse(app::png_data_url_json(row.bytes)), url);
  }
}

// The screens the tests lay out, and what the command asked of them.
class FakeGrab final : public platform::ScreenGrab {
 public:
  std::vector<GrabScreen> list;
  bool fail = false;
  // Every request is recorded before the fake decides on success or failure, so refused grabs
  // count as asked too.
  std::vector<std::pair<GrabScreen, GrabArea>> asked;
  // Labels of the windows visible at the moment of a grab. An empty list proves that the overlay
  // and main were out of sight before the screen was read.
  std::vector<std::string> shown_at_grab;
  // Not owned, and may stay null; the visibility records are then simply not kept.
  FakeApp* app = nullptr;

  std::vector<GrabScreen> screens() override {
    ++screen_reads;
    return list;
  }
  int screen_reads = 0;
  // Records the request and the visible windows first, then answers with an error text or with
  // pixels. It clips through the real grab_rectangle, so an area outside the screen fails here as
  // it would with a real facility.
  platform::GrabResult grab(const GrabScreen& screen, const GrabArea& area) override {
    asked.emplace_back(screen, area);
    if (app)
      for (const auto& [label, state] : app->windows)
        if (state.visible) shown_at_grab.push_back(label);
    if (fail) return std::string("refused");
    const auto r = platform::grab_rectangle(screen, area);
    if (!r) return std::string("outside");
    // The returned rows only point into this member, so they hold until the next grab overwrites
    // it. The constant fill makes equal areas give equal pictures, on which the payload-size test
    // relies.
    pixels.assign(static_cast<std::size_t>(r->width * r->height * 4), 0x7f);
    return platform::PixelRows{pixels.data(), static_cast<std::size_t>(r->width * 4),
                               static_cast<std::uint32_t>(r->width),
                               static_cast<std::uint32_t>(r->height), platform::kRgbaBytes};
  }
  // Replaces whatever was held with one new picture per screen, in the order of `list` and not in
  // that of the monitors.
  std::vector<platform::ScreenPicturePtr> take_pictures() override {
    ++takes;
    if (app)
      for (const auto& [label, state] : app->windows)
        if (state.visible) shown_at_picture.push_back(label);
    held.clear();
    for (const auto& screen : list) held.push_back(std::make_shared<Picture>(screen));
    return held;
  }
  std::vector<platform::ScreenPicturePtr> pictures() const override { return held; }
  // Drops only the references kept here; a window that still has one of the pictures as its
  // backdrop keeps it alive through its own shared pointer.
  void release() override {
    ++releases;
    held.clear();
  }
  std::vector<std::uint8_t> pixels;
  int releases = 0;
  int takes = 0;
  std::vector<std::string> shown_at_picture;
  std::vector<platform::ScreenPicturePtr> held;

  // Carries only the screen it stands for and default-built rows: the tests ask which picture a
  // window got, not what is on it.
  struct Picture final : platform::ScreenPicture {
    explicit Picture(const GrabScreen& s) : at(s) {}
    const GrabScreen& screen() const override { return at; }
    const platform::PixelRows& rows() const override { return none; }
    GrabScreen at;
    platform::PixelRows none;
  };
};

struct CaptureFixture : ::testing::Test {
  // Tasks posted to the main loop wait until a test calls pump() or pump_one(), so a test can look
  // at or change the state between a request and its effect.
  FakeApp app{MainLoop::Pumped};
  FakeGrab grab;
  void SetUp() override {
    app.monitor_list = {{"DUMMY0", 0, 0, 1920, 1080, 1.0}, {"DUMMY1", 1920, 0, 2560, 1440, 1.5}};
    // The facility lists its screens in another order than the monitors.
    grab.list = {{1920, 0, 2560, 1440, 1.0f}, {0, 0, 1920, 1080, 1.0f}};
    // The links go both ways: the fake grab looks at the app's windows, and the code under test
    // reaches the grab through the app.
    grab.app = &app;
    app.grab = &grab;
    app.add_window(labels::kMain, true);
  }
  // Opens the overlay and lets the main loop build every window.
  void open_overlay() {
    app::screen_capture(app);
    EXPECT_FALSE(app.has("capture-0")) << "built after the request has its answer";
    app.pump();
    // An ASSERT in a helper leaves only the helper; the calling test goes on and fails at its own
    // checks.
    ASSERT_TRUE(app.has("capture-1"));
  }
  // Returns the first picture sent to main, decoded from its JSON string. A test that captures
  // more than once has to clear app.sent in between, or it would read the earlier picture again.
  std::string captured() const {
    for (const auto& sent : app.sent)
      if (sent.event == "onScreenCaptured" && sent.target == labels::kMain)
        return nlohmann::json::parse(sent.payload).get<std::string>();
    return "(nothing)";
  }
};

TEST_F(CaptureFixture, OverlayWindowsOnePerMonitorAndMainHidden) {
  open_overlay();
  EXPECT_FALSE(app.windows[labels::kMain].visible);
  EXPECT_TRUE(app.windows[labels::kMain].skip_taskbar);
  ASSERT_EQ(app.created.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& o = app.created[i];
    EXPECT_EQ(o.label, "capture-" + std::to_string(i));
    EXPECT_EQ(o.url, "/capture");
    // The windows are created hidden and shown later; the check on app.windows below sees the
    // later state, this one the creation options.
    EXPECT_FALSE(o.visible);
    EXPECT_FALSE(o.decorations);
    EXPECT_TRUE(o.transparent && o.always_on_top && o.skip_taskbar && o.focus);
    EXPECT_FALSE(o.resizable || o.closable || o.center);
    EXPECT_TRUE(app.windows[o.label].visible);
    EXPECT_EQ(app.windows[o.label].fullscreen_monitor, i);
  }
  // Logical pixels on the monitor with factor 1.5: 2560 / 1.5 is cut to 1706, and the corner is
  // 1920 / 1.5 = 1280.
  EXPECT_EQ(app.windows["capture-1"].size.width, 1706);
  EXPECT_EQ(app.windows["capture-1"].position.x, 1280);

  // A second request shows the same windows again and builds none.
  app.windows["capture-0"].visible = false;
  app::screen_capture(app);
  app.pump();
  EXPECT_EQ(app.created.size(), 2u);
  EXPECT_TRUE(app.windows["capture-0"].visible);
}

TEST_F(CaptureFixture, OneBuildAtATime) {
  // Both requests come before the main loop has built the first window.
  app::screen_capture(app);
  // The first request has not created a window yet, so looking for existing windows is not enough
  // to stop the second. Without a note of the build in progress there would be four creations
  // instead of two.
  app::screen_capture(app);
  app.pump();
  EXPECT_EQ(app.created.size(), 2u);
}

TEST_F(CaptureFixture, GivingUpLeavesMainHidden) {
  // Whatever state main was in before the overlay opened, giving up ends with it hidden and off
  // the taskbar. The second pass also shows that the overlay can open again after a close.
  for (bool showing : {true, false}) {
    app.windows[labels::kMain].visible = showing;
    app.windows[labels::kMain].skip_taskbar = !showing;
    open_overlay();
    app::capture_close(app);
    EXPECT_FALSE(app.has("capture-0") || app.has("capture-1"));
    EXPECT_FALSE(app.windows[labels::kMain].visible) << showing;
    EXPECT_TRUE(app.windows[labels::kMain].skip_taskbar) << showing;
    EXPECT_TRUE(grab.held.empty()) << "the pictures are given back";
    // Closed, the overlay is built afresh next time.
    app.created.clear();
  }
}

TEST_F(CaptureFixture, EachOverlayShowsThePictureOfItsMonitorTakenWithNothingOfOursOnIt) {
  open_overlay();
  EXPECT_EQ(grab.takes, 1);
  // The streamed front() is evaluated only when the check fails, that is, when the list has an
  // element.
  EXPECT_TRUE(grab.shown_at_picture.empty()) << grab.shown_at_picture.front();
  // Pairs each window with the x of its monitor. The grab lists its screens the other way round,
  // so a backdrop chosen by index would show the wrong one.
  for (const auto& [label, x] : {std::pair{"capture-0", 0}, std::pair{"capture-1", 1920}}) {
    const auto& window = app.windows[label];
    ASSERT_TRUE(window.backdrop) << label;
    EXPECT_EQ(window.backdrop->screen().x, x) << label;
    EXPECT_EQ(window.keyboard_takes, 1) << label << ": the keys go to the overlay";
  }
  // Shown again while it is up: no picture of the overlay itself, the same ones under it.
  app::screen_capture(app);
  EXPECT_EQ(grab.takes, 1);
  EXPECT_EQ(app.windows["capture-1"].backdrop->screen().x, 1920);
  EXPECT_EQ(app.windows["capture-1"].keyboard_takes, 2);
  // Hidden (not destroyed), the overlay comes back over new pictures.
  app.windows["capture-0"].visible = app.windows["capture-1"].visible = false;
  app.windows[labels::kMain].visible = true;
  app::screen_capture(app);
  EXPECT_EQ(grab.takes, 2);
  EXPECT_TRUE(grab.shown_at_picture.empty());
  // held[1] is the screen at (0, 0), because DUMMY1 is first in the grab's list. Comparing the
  // pointers shows that the window got the new picture and did not keep the old one.
  EXPECT_EQ(app.windows["capture-0"].backdrop, grab.held[1]);
}

TEST_F(CaptureFixture, NoWindowAppearsAfterTheUserHasGivenUp) {
  app::screen_capture(app);
  app::capture_close(app);  // before the main loop has built a window
  app.pump();
  EXPECT_FALSE(app.has("capture-0") || app.has("capture-1"));
  // Closed between the first window and the second: the second never comes.
  app::screen_capture(app);
  // Runs a single task, which builds capture-0 and leaves capture-1 to a later one, so the close
  // falls exactly between the two.
  app.pump_one();
  ASSERT_TRUE(app.has("capture-0"));
  app::capture_close(app);
  app.pump();
  EXPECT_FALSE(app.has("capture-0") || app.has("capture-1"));
  // And a new request builds again.
  open_overlay();
  EXPECT_TRUE(app.has("capture-0"));
}

// The order matters: overlay gone, then grab, then pictures released, then main shown and sent the
// PNG. The area is scaled by the factor 1.5 of DUMMY1, so {100, 50, 200, 100} is asked for as
// {150, 75, 300, 150}.
TEST_F(CaptureFixture, SelectionOnTheSecondMonitorReachesMainAsPng) {
  open_overlay();
  // Set beforehand so that the check below sees main actually leaving full screen.
  app.windows[labels::kMain].fullscreen = true;
  const int reads_at_open = grab.screen_reads;
  app::capture(app, {100, 50, 200, 100}, "DUMMY1", &grab);
  EXPECT_EQ(grab.screen_reads, reads_at_open) << "the screen is the one its picture shows";
  EXPECT_TRUE(grab.shown_at_grab.empty()) << "nothing on the screen but the screen";
  EXPECT_FALSE(app.has("capture-0") || app.has("capture-1"));
  ASSERT_EQ(grab.asked.size(), 1u);
  EXPECT_EQ(grab.asked[0].first.x, 1920);
  EXPECT_EQ(grab.asked[0].second, (GrabArea{150, 75, 300, 150}));
  EXPECT_EQ(grab.releases, 1) << "what the grab held is given back";
  const auto& main = app.windows[labels::kMain];
  EXPECT_TRUE(main.visible && main.focused && !main.skip_taskbar && !main.fullscreen);
  const std::string url = captured();
  ASSERT_TRUE(url.starts_with(app::kPngDataUrlPrefix)) << url.substr(0, 40);
  EXPECT_GT(url.size(), app::kPngDataUrlPrefix.size());
}

// A picture the bus cannot carry is not lost without a word: main comes back and the error
// dialog says that it did not go through.
TEST_F(CaptureFixture, APictureTooLargeForTheBusShowsTheErrorDialog) {
  testing_support::install_language_tables();
  // Loaded after the tables are installed; the dialog's expected texts are looked up here rather
  // than written out, so a changed translation does not break the test.
  const auto table = utils::load_i18n_table(app);
  app.add_window(labels::kError, false);
  // Where the bus has room for it, the picture goes, and no dialog.
  open_overlay();
  app::capture(app, {100, 50, 200, 100}, "DUMMY1", &grab);
  // Measures what this exact picture needs on the bus. The second capture has the same area and
  // fill, so its payload has the same length and a limit one byte lower is just too small.
  const std::size_t picture = app.sent_named("onScreenCaptured").at(0).payload.size();
  EXPECT_FALSE(app.windows[labels::kError].visible);

  // One byte less: the same capture cannot go.
  app.max_event_payload = picture - 1;
  app.sent.clear();
  open_overlay();
  app::capture(app, {100, 50, 200, 100}, "DUMMY1", &grab);
  EXPECT_EQ(captured(), "(nothing)");
  EXPECT_TRUE(app.windows[labels::kMain].visible);
  EXPECT_TRUE(app.windows[labels::kError].visible);
  ASSERT_EQ(app.sent.size(), 1u) << "the dialog's text is far shorter than a picture";
  const auto& told = app.sent.back();
  EXPECT_EQ(told.target, labels::kError);
  EXPECT_EQ(told.event, "onErrorData");
  // Compared as parsed JSON, so the order of the members does not matter.
  EXPECT_EQ(
      nlohmann::json::parse(told.payload),
      (nlohmann::json{{"title", utils::i18n_text(table, "desktop", "DESKTOP_CAPTURE_TRANSLATE")},
                      {"button_label", utils::i18n_text(table, "common", "OK")},
                      {"body", utils::i18n_text(table, "common", "UPLOAD_FAILED")}}));
  EXPECT_EQ(grab.releases, 2);
  EXPECT_FALSE(app.has("capture-0") || app.has("capture-1"));
}

TEST_F(CaptureFixture, NoPictureStillBringsMainBack) {
  struct Row {
    const char* why;
    std::string monitor;
    app::Area area;
    bool fail;
  };
  // No overlay is open here, so no picture is held. Each failure still sends main a data URL with
  // nothing after the prefix, so the page gets an answer instead of waiting for one.
  for (const Row& row : std::vector<Row>{{"no such monitor", "DUMMY9", {0, 0, 50, 50}, false},
                                         {"no name", "", {0, 0, 50, 50}, false},
                                         {"outside the screen", "DUMMY0", {5000, 0, 50, 50}, false},
                                         {"the grab fails", "DUMMY0", {0, 0, 50, 50}, true}}) {
    app.sent.clear();
    app.windows[labels::kMain].visible = false;
    grab.fail = row.fail;
    app::capture(app, row.area, row.monitor, &grab);
    EXPECT_EQ(captured(), "data:image/png;base64,") << row.why;
    EXPECT_TRUE(app.windows[labels::kMain].visible) << row.why;
  }
}

TEST_F(CaptureFixture, WithoutMainOnlyTheOverlayCloses) {
  open_overlay();
  // With nobody to receive the picture the screen is not read at all, but the overlay must still
  // go, or it would stay on top of everything.
  app.windows.erase(labels::kMain);
  app::capture(app, {0, 0, 50, 50}, "DUMMY0", &grab);
  EXPECT_TRUE(app.windows.empty());
  EXPECT_TRUE(grab.asked.empty());
  EXPECT_TRUE(app.sent.empty());
}

TEST_F(CaptureFixture, OnlyTheCaptureWindowsPagesTakePictures) {
  struct Row {
    platform::Caller caller;
    bool runs;
  };
  // Label and origin have to fit together: a capture label on another origin is refused, and so is
  // main on the local origin. "capturex" shows that beginning with "capture" is not enough.
  for (const Row& row : std::vector<Row>{{{"capture-1", platform::kLocalOrigin, 1}, true},
                                         {{labels::kMain, "http://127.0.0.2:18080", 1}, false},
                                         {{labels::kMain, platform::kLocalOrigin, 1}, false},
                                         {{"capture-1", "http://127.0.0.2:18080", 1}, false},
                                         {{"capturex", platform::kLocalOrigin, 1}, false}}) {
    app.sent.clear();
    auto call = std::make_shared<testing_support::FakeInvocation>(
        "capture", R"({"area":{"x":0,"y":0,"width":50,"height":50},"monitor":"DUMMY0"})",
        row.caller);
    // A refused call still counts as handled: it gets exactly one answer, of the kind "error", and
    // has no effect on the app.
    ASSERT_TRUE(app::invoke_handler(app, call));
    EXPECT_EQ(call->answers, 1);
    EXPECT_EQ(call->kind, row.runs ? "ok" : "error")
        << row.caller.label << " " << row.caller.origin;
    EXPECT_EQ(app.sent.empty(), !row.runs) << row.caller.label << " " << row.caller.origin;
  }
}

}  // namespace
