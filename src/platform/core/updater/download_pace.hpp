#pragma once
// Whether a package download still moves fast enough to be let go on (DownloadPaceLimits in
// platform/updater.hpp). Fed the clock and the bytes so far at every progress report of the
// transfer; knows no clock of its own, so that any clock can drive it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/updater.hpp"

namespace platform::updater {

enum class PaceVerdict { kGoing, kTooSlow, kTooLong };

class DownloadPace {
 public:
  using Clock = std::chrono::steady_clock;

  // `start`: when the request went on its way.
  DownloadPace(const DownloadPaceLimits& limits, Clock::time_point start);

  // `length`: what the answer announced, once it has.
  PaceVerdict observe(Clock::time_point now, std::uint64_t received,
                      std::optional<std::uint64_t> length);

  // The whole download's bound for an answer of `length` (or of none).
  std::chrono::milliseconds bound(std::optional<std::uint64_t> length) const;

  // Why a download ended with `verdict`, for the failure's detail.
  std::string describe(PaceVerdict verdict, std::optional<std::uint64_t> length) const;

 private:
  DownloadPaceLimits limits_;
  Clock::time_point start_;
  Clock::time_point window_start_;
  std::uint64_t window_received_ = 0;
};

}  // namespace platform::updater
