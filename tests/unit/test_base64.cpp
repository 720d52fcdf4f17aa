// Base64: what each way of reading takes, what it refuses, and where the refusal says it went
// wrong; the encoder's output for every tail length.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "platform/base64.hpp"

namespace {

// Page input and signature lines read strictly, with or without a bound on the bytes; stored
// settings read with their line breaks left out.
enum class Reading { kStrict, kWrapped };

struct Row {
  std::string text;
  // The bytes, or the refusal's description.
  std::string expected;
  bool refused = false;
  Reading reading = Reading::kStrict;
  std::size_t max_bytes = platform::kBase64Unbounded;
  // Refused for its size alone, before it is decoded.
  bool too_large = false;
};

class Base64 : public ::testing::TestWithParam<Row> {};

TEST_P(Base64, TakesOnlyTheCanonicalForm) {
  const Row& row = GetParam();
  auto decoded = row.reading == Reading::kWrapped
                     ? platform::decode_base64_wrapped(row.text)
                     : platform::decode_base64_strict(row.text, row.max_bytes);
  if (row.refused) {
    ASSERT_TRUE(std::holds_alternative<platform::Base64Error>(decoded)) << row.text;
    EXPECT_EQ(std::get<platform::Base64Error>(decoded).description, row.expected);
    EXPECT_EQ(std::get<platform::Base64Error>(decoded).too_large, row.too_large) << row.text;
  } else {
    ASSERT_TRUE(std::holds_alternative<std::string>(decoded))
        << row.text << ": " << std::get<platform::Base64Error>(decoded).description;
    EXPECT_EQ(std::get<std::string>(decoded), row.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Base64,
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
        Row{"Zm9=", "the symbol '9' (0x39) leaves unused bits set at offset 2", true},
        Row{"Zm==", "the symbol 'm' (0x6D) leaves unused bits set at offset 1", true},
        // A bound is held exactly, from the length and the padding alone: the text past it is
        // never looked at.
        Row{"Zm9vYmFy", "foobar", false, Reading::kStrict, 6},
        Row{"Zm9vYg==", "the text stands for 4 bytes, more than 3", true, Reading::kStrict, 3,
            true},
        Row{"Zm9v!!!!", "the text stands for 6 bytes, more than 3", true, Reading::kStrict, 3,
            true},
        Row{"Zm9vYg==", "foob", false, Reading::kStrict, 4},
        Row{"Zm9", "the length 3 is not a multiple of four", true, Reading::kStrict, 0},
        Row{"", "", false, Reading::kStrict, 0},
        // Wrapped: line breaks anywhere are left out, padding included; nothing else is.
        Row{"Zm9v\nYmFy\n", "foobar", false, Reading::kWrapped},
        Row{"Zm9v\r\nYg=\r\n=", "foob", false, Reading::kWrapped},
        Row{"\n\r\n", "", false, Reading::kWrapped},
        Row{"Zm9v\nYg", "the length 6 is not a multiple of four", true, Reading::kWrapped},
        Row{"Zm9v\nYm F", "the byte 0x20 is not a Base64 symbol at offset 7", true,
            Reading::kWrapped},
        Row{"Zm\n9v\tYmF", "the byte 0x09 is not a Base64 symbol at offset 5", true,
            Reading::kWrapped},
        Row{std::string("Zm9v\0YmF", 8), "the byte 0x00 is not a Base64 symbol at offset 4", true,
            Reading::kWrapped},
        Row{"Zm\r\n-_", "the byte '-' (0x2D) is not a Base64 symbol at offset 4", true,
            Reading::kWrapped},
        Row{"Zm9v\nZ\nh==", "the symbol 'h' (0x68) leaves unused bits set at offset 7", true,
            Reading::kWrapped}));

TEST(Base64, ReadsBackWhatItWritesForEveryTailLength) {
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

// Written in place, as a data URL is built: exactly the encoded size, and nothing past it.
TEST(Base64, WritesInPlaceExactlyItsSize) {
  for (const std::string bytes : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    const std::size_t size = platform::base64_encoded_size(bytes.size());
    std::string buffer(size + 2, '#');
    const char* end = platform::encode_base64_into(bytes, buffer.data());
    EXPECT_EQ(end - buffer.data(), static_cast<std::ptrdiff_t>(size)) << bytes;
    EXPECT_EQ(buffer.substr(0, size), platform::encode_base64(bytes)) << bytes;
    EXPECT_EQ(buffer.substr(size), "##") << bytes;
  }
}

}  // namespace
