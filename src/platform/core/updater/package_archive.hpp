#pragma once
// Unpacking an update package (.tar.gz) into a folder of its own.
//
// Only regular files and folders are admitted, with relative names that stay inside the folder
// ("./" parts are dropped); symbolic links, hard links, devices, FIFOs and sockets, absolute
// names and ".." parts make the whole package unusable. Owner and the set-id and sticky bits are
// not restored; the execute bits are kept.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/updater/result.hpp"

namespace platform::updater {

struct ExtractLimits {
  std::uint64_t max_total_bytes = 2ull << 30;  // unpacked size: the members' apparent sizes
  std::uint64_t max_members = 100'000;
};

// The member name with "./" parts dropped, or nullopt when it is not a safe relative name.
std::optional<std::string> safe_member_name(std::string_view name);

// Unpacks into `destination`, an existing empty folder. On failure the folder may hold part of
// the package; the caller removes it.
Status extract_package(std::span<const std::uint8_t> archive_bytes,
                       const std::filesystem::path& destination, const ExtractLimits& limits = {});

}  // namespace platform::updater
