#pragma once
// The minisign signature format, verified with libsodium.
//
// Public-key file: "untrusted comment: ..." then Base64 of "Ed" + 8-byte key id + 32-byte
// Ed25519 key. Signature file: "untrusted comment: ...", Base64 of algorithm ("Ed" = over the
// file itself, "ED" = over its BLAKE2b-512 digest) + key id + 64-byte signature,
// "trusted comment: <text>", then Base64 of the 64-byte signature of (signature + text).
// The updater's settings carry each file as Base64 of its whole text.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/updater/result.hpp"

namespace platform::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm { kLegacy /* "Ed" */, kPrehashed /* "ED" */ };

struct Signature {
  Algorithm algorithm = Algorithm::kPrehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// From the text of a public-key file.
Result<PublicKey> parse_public_key_file(std::string_view text);
// From Base64 of that text (the updater's "pubkey" setting).
Result<PublicKey> parse_public_key_setting(std::string_view base64_text);

// From the text of a .minisig file.
Result<Signature> parse_signature_file(std::string_view text);
// From Base64 of that text (a release document's "signature").
Result<Signature> parse_signature_setting(std::string_view base64_text);

// Checks the key id, the signature over the data and the trusted comment's signature.
Status verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data);

// Both settings at once: the usual entry point of the installer.
Status verify_with_settings(std::string_view pubkey_setting, std::string_view signature_setting,
                            std::span<const std::uint8_t> data);

}  // namespace platform::updater::minisign
