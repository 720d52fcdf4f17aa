#pragma once
// The wire forms of the "updater" and "process" services (platform/update_services.hpp): the
// arguments they read and the answers and channel payloads they write.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/core/updater/updater.hpp"

namespace platform {

struct DownloadArgs {
  updater::HandleId rid = 0;
  std::optional<std::uint64_t> channel;
  std::optional<std::chrono::milliseconds> timeout;
};
// The arguments of download_and_install or download, or the error text the page receives.
std::variant<DownloadArgs, std::string> read_download_args(
    const std::string& args_json, std::string_view command = "download_and_install");

inline constexpr std::string_view kNotVerified = "update not verified: ";

// What check answers for a found update.
std::string update_handle_json(const updater::UpdateHandle& handle);

// The channel payloads of a download's progress.
std::string started_event_json(std::optional<std::uint64_t> content_length);
std::string progress_event_json(std::size_t chunk_length);
std::string finished_event_json();

// The exit code of process|exit, or the error text the page receives.
std::variant<int, std::string> read_exit_code(const std::string& args_json);

}  // namespace platform
