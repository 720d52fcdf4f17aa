// Text from the system made fit for JSON: what is kept, what is escaped, and that it always dumps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/text.hpp"

namespace {

// An escape is a backslash, an x and two upper-case hex digits for one byte, so the four bytes of
// "caf\xe9" become seven characters. The result must itself be UTF-8, because nlohmann's dump()
// throws on an invalid byte by default.
TEST(SystemText, BytesThatAreNotUtf8AreEscapedAndTheRestIsKept) {
  struct Case {
    const char* what;
    // Held as std::string so that a row can give its length: the NUL row is three bytes, where a
    // plain literal would end after "a".
    std::string bytes;
    bool utf8;
    std::string escaped;
  };
  const std::vector<Case> cases = {
      {"empty", "", true, ""},
      {"ASCII", "host-1.example", true, "host-1.example"},
      {"multi-byte", "caf\xc3\xa9 \xe4\xb8\xad", true, "caf\xc3\xa9 \xe4\xb8\xad"},
      {"NUL is a character", std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"Latin-1 byte", "caf\xe9", false, "caf\\xE9"},
      {"lone continuation byte", "\x80x", false, "\\x80x"},
      {"cut-off sequence", "ab\xc3", false, "ab\\xC3"},
      {"overlong form", "\xc0\xaf", false, "\\xC0\\xAF"},
      {"surrogate half", "\xed\xa0\x80", false, "\\xED\\xA0\\x80"},
      {"valid after invalid", "\xff\xc3\xa9", false, "\\xFF\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::is_utf8(c.bytes), c.utf8) << c.what;
    const std::string escaped = platform::utf8_escaped(c.bytes);
    EXPECT_EQ(escaped, c.escaped) << c.what;
    EXPECT_TRUE(platform::is_utf8(escaped)) << c.what;
    EXPECT_NO_THROW((void)nlohmann::json(escaped).dump()) << c.what;
  }
}

}  // namespace
