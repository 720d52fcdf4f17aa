// Strict Base64: what is taken, what is refused, and where the refusal says it went wrong.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/core/base64.hpp"

namespace {

struct Row {
  std::string text;
  // The bytes, or the refusal's description.
  std::string expected;
  bool refused = false;
};

class StrictBase64 : public ::testing::TestWithParam<Row> {};

TEST_P(StrictBase64, TakesOnlyTheCanonicalForm) {
  const Row& row = GetParam();
  auto decoded = platform::decode_base64_strict(row.text);
  if (row.refused) {
    ASSERT_TRUE(std::holds_alternative<platform::Base64Error>(decoded)) << row.text;
    EXPECT_EQ(std::get<platform::Base64Error>(decoded).description, row.expected);
  } else {
    ASSERT_TRUE(std::holds_alternative<std::string>(decoded))
        << row.text << ": " << std::get<platform::Base64Error>(decoded).description;
    EXPECT_EQ(std::get<std::string>(decoded), row.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrictBase64,
    ::testing::Values(
        Row{"", ""}, Row{"Zg==", "f"}, Row{"Zm8=", "fo"}, Row{"Zm9v", "foo"},
        Row{"Zm9vYmFy", "foobar"}, Row{"+/+/", "\xfb\xff\xbf"},
        Row{"AAAA", std::string("\0\0\0", 3)},
        // The length, before anything else.
        Row{"Zm9", "the length 3 is not a multiple of four", true},
        Row{"Zg", "the length 2 is not a multiple of four", true},
        Row{"Zg=", "the length 3 is not a multiple of four", true},
        Row{"Zm9v\n", "the length 5 is not a multiple of four", true},
        // Bytes outside the standard alphabet, named by place.
        Row{"Zm9v\nZm8", "the byte 0x0A is not a Base64 symbol at offset 4", true},
        Row{"Zm9v Zm8", "the byte 0x20 is not a Base64 symbol at offset 4", true},
        Row{"Zm-_", "the byte '-' (0x2D) is not a Base64 symbol at offset 2", true},
        Row{"data:application/pdf;base64,Zm9v",
            "the byte ':' (0x3A) is not a Base64 symbol at offset 4", true},
        Row{"Zm9v\xc3\xa9Zg", "the byte 0xC3 is not a Base64 symbol at offset 4", true},
        // Padding only where the last group needs it.
        Row{"====", "padding '=' before the end of the text at offset 0", true},
        Row{"Z===", "padding '=' before the end of the text at offset 1", true},
        Row{"Zg==Zg==", "padding '=' before the end of the text at offset 2", true},
        Row{"Z=g=", "padding '=' before the end of the text at offset 1", true},
        // Non-zero unused bits would let two texts stand for the same bytes.
        Row{"Zh==", "the symbol 'h' (0x68) leaves unused bits set at offset 1", true},
        Row{"Zm9=", "the symbol '9' (0x39) leaves unused bits set at offset 2", true}));

TEST(StrictBase64, ReadsBackWhatItWritesForEveryTailLength) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (std::size_t length : {0u, 1u, 2u, 3u, 254u, 255u, 256u}) {
    const std::string part = bytes.substr(0, length);
    auto decoded = platform::decode_base64_strict(platform::encode_base64(part));
    ASSERT_TRUE(std::holds_alternative<std::string>(decoded)) << length;
    EXPECT_EQ(std::get<std::string>(decoded), part) << length;
  }
  EXPECT_EQ(platform::encode_base64("foob"), "Zm9vYg==");
}

}  // namespace
