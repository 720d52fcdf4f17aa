/*
 * Parses minisign public keys and signatures and verifies data against them with libsodium. A
 * setting is Base64 of a whole minisign file, so two layers are decoded: decode_setting() opens
 * the outer one, and decode_exact() the key and signature lines inside. verify_with_settings()
 * chains both parsers into verify(), which compares key ids, then checks the signature of the data
 * and last the one over the trusted comment. The parsers judge form alone; nothing is proven until
 * verify() returns Done.
 */
#include "platform/core/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/base64.hpp"

namespace platform::updater::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The final space belongs to the prefix: what follows it is signed, so one space more or less
// would break the global signature.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Algorithm letters, key id, then the Ed25519 key: 42 bytes. The signature line has 64 signature
// bytes in the key's place, 74 in all.
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;

// sodium_init() returns 1 when it has already run, so only a negative result is a failure. The
// static runs it once, even with several threads.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Lines without their terminators; a final line break does not start another line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b", while an
  // empty line in the middle is kept as an empty view.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The exact size is what makes the fixed offsets used by the parsers stay within the bytes.
std::optional<std::vector<std::uint8_t>> decode_exact(std::string_view text, std::size_t size) {
  const auto decoded = decode_base64_strict(text, size);
  const auto* bytes = std::get_if<std::string>(&decoded);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// The settings may arrive wrapped into lines.
std::optional<std::string> decode_setting(std::string_view text) {
  auto decoded = decode_base64_wrapped(text);
  if (auto* bytes = std::get_if<std::string>(&decoded)) return std::move(*bytes);
  return std::nullopt;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr() stops at the end of the text, so a text shorter than the prefix just compares
  // unequal.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

Result<PublicKey> parse_public_key_file(std::string_view text) {
  const auto lines = split_lines(text);
  // Exactly two lines; one more after the key, even an empty one, is refused.
  if (lines.size() != 2 || !starts_with(lines[0], kUntrustedPrefix)) {
    return {Error::kInvalidPublicKey, "expected a comment line and a key line"};
  }
  const auto bytes = decode_exact(lines[1], kKeyLineBytes);
  if (!bytes) return {Error::kInvalidPublicKey, "the key line is not Base64 of 42 bytes"};
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return {Error::kInvalidPublicKey, "the key is not an Ed25519 key"};
  }
  PublicKey key;
  // Bytes 0 and 1 are the algorithm, 2 to 9 the key id and 10 to 41 the key.
  std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

Result<PublicKey> parse_public_key_setting(std::string_view base64_text) {
  const auto text = decode_setting(base64_text);
  if (!text) return {Error::kInvalidPublicKey, "the setting is not Base64"};
  return parse_public_key_file(*text);
}

Result<Signature> parse_signature_file(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrustedPrefix) ||
      !starts_with(lines[2], kTrustedPrefix)) {
    return {Error::kInvalidSignature, "expected four lines with the two comments"};
  }
  const auto bytes = decode_exact(lines[1], kSignatureLineBytes);
  if (!bytes) return {Error::kInvalidSignature, "the signature line is not Base64 of 74 bytes"};
  const auto global = decode_exact(lines[3], 64);
  if (!global) return {Error::kInvalidSignature, "the global signature is not Base64 of 64 bytes"};

  Signature signature;
  // The case of the second letter decides what was signed: "Ed" the data itself, "ED" its hash.
  // verify() must follow the same choice or a good signature fails.
  if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd') {
    signature.algorithm = Algorithm::kLegacy;
  } else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
    signature.algorithm = Algorithm::kPrehashed;
  } else {
    return {Error::kUnsupportedAlgorithm};
  }
  std::copy_n(bytes->begin() + 2, signature.key_id.size(), signature.key_id.begin());
  std::copy_n(bytes->begin() + 10, signature.signature.size(), signature.signature.begin());
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

Result<Signature> parse_signature_setting(std::string_view base64_text) {
  const auto text = decode_setting(base64_text);
  if (!text) return {Error::kInvalidSignature, "the signature is not Base64"};
  return parse_signature_file(*text);
}

Status verify(const PublicKey& key, const Signature& signature,
              std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return {Error::kSignatureMismatch, "libsodium did not start"};
  // Gives a wrong key its own error before any signature is computed; a matching id proves nothing
  // by itself.
  if (key.key_id != signature.key_id) return {Error::kKeyIdMismatch};

  int verified = -1;
  if (signature.algorithm == Algorithm::kPrehashed) {
    // An unkeyed 64-byte BLAKE2b hash, the form minisign signs for prehashed signatures. A shorter
    // digest would not match.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                           key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                           key.key.data());
  }
  if (verified != 0) return {Error::kSignatureMismatch};

  // The global signature covers the 64 signature bytes followed by the comment's text, which ties
  // the comment to this one signature. split_lines() has already removed the line ending, which is
  // not part of what is signed.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return {Error::kTrustedCommentMismatch};
  }
  return Done{};
}

Status verify_with_settings(std::string_view pubkey_setting, std::string_view signature_setting,
                            std::span<const std::uint8_t> data) {
  // The key is parsed first, so when both settings are malformed the key's error is the one
  // returned.
  const auto key = parse_public_key_setting(pubkey_setting);
  if (!key) return key.failure();
  const auto signature = parse_signature_setting(signature_setting);
  if (!signature) return signature.failure();
  return verify(*key, *signature, data);
}

}  // namespace platform::updater::minisign
