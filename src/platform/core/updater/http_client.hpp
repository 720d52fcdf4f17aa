#pragma once
// The updater's two kinds of request over libcurl: a small GET whose answer is read whole (the
// release document) and a package download with progress and cancellation.
//
// The time-outs bound connecting (name lookup, TCP and TLS) and a stalled transfer (no byte for
// that long); a download given a pace also ends when it moves too slowly or too long for its
// length (download_pace.hpp).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/updater.hpp"
#include "platform/updater/result.hpp"

namespace platform::updater {

struct HttpOptions {
  bool allow_http = false;  // release builds: false
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds stall_timeout{10'000};
  // A bound on the whole request, for small answers only; downloads leave it unset.
  std::optional<std::chrono::milliseconds> total_timeout;
  // The bounds of a download's pace; downloads set them.
  std::optional<DownloadPaceLimits> pace;
  std::uint64_t max_bytes = 1 << 20;
  std::string extra_ca_file;  // a PEM file trusted beside the system's authorities
  std::string user_agent;     // none sent when empty
  std::string accept = "application/json";
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Progress of a download: `started` once, when the answer's body begins (its length when the
// server gave one), then `progress` for every chunk with the running total, then `finished`.
struct DownloadObserver {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length, std::uint64_t received,
                     std::optional<std::uint64_t> total)>
      progress;
  std::function<void()> finished;  // the whole body has arrived
};

// GET with any final status; the caller reads the status.
Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options);

// GET that must end in a 2xx answer. `cancel` may be set from another thread.
Result<std::vector<std::uint8_t>> http_download(const std::string& url, const HttpOptions& options,
                                                const DownloadObserver& observer,
                                                const std::atomic<bool>* cancel = nullptr);

}  // namespace platform::updater
