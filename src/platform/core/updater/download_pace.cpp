#include "platform/core/updater/download_pace.hpp"

#include <algorithm>
#include <limits>

namespace platform::updater {

namespace {

using std::chrono::milliseconds;

std::string seconds_text(milliseconds time) {
  return std::to_string((time.count() + 999) / 1000) + " s";
}

}  // namespace

DownloadPace::DownloadPace(const DownloadPaceLimits& limits, Clock::time_point start)
    : limits_(limits), start_(start), window_start_(start) {}

milliseconds DownloadPace::bound(std::optional<std::uint64_t> length) const {
  if (!length) return limits_.cap_without_length;
  const std::uint64_t rate =
      limits_.bound_bytes_per_second == 0 ? 1 : limits_.bound_bytes_per_second;
  // Whole seconds are plenty; a length too large for the sum has no bound worth keeping apart.
  const std::uint64_t most =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2000);
  const std::uint64_t seconds = *length / rate + 1;
  return limits_.base_time +
         milliseconds(static_cast<std::int64_t>(std::min(seconds, most)) * 1000);
}

PaceVerdict DownloadPace::observe(Clock::time_point now, std::uint64_t received,
                                  std::optional<std::uint64_t> length) {
  if (now - start_ > bound(length)) return PaceVerdict::kTooLong;
  const auto window = now - window_start_;
  if (window < limits_.floor_window) return PaceVerdict::kGoing;
  // Whole windows one after another: each must bring its share on its own, so a fast start does
  // not carry a transfer that has since all but stopped.
  const auto window_ms = std::chrono::duration_cast<milliseconds>(window).count();
  const long double wanted =
      static_cast<long double>(limits_.floor_bytes_per_second) * window_ms / 1000.0L;
  if (static_cast<long double>(received - window_received_) < wanted) return PaceVerdict::kTooSlow;
  window_start_ = now;
  window_received_ = received;
  return PaceVerdict::kGoing;
}

std::string DownloadPace::describe(PaceVerdict verdict, std::optional<std::uint64_t> length) const {
  switch (verdict) {
    case PaceVerdict::kTooSlow:
      return "the download stayed under " + std::to_string(limits_.floor_bytes_per_second) +
             " bytes per second for " + seconds_text(limits_.floor_window);
    case PaceVerdict::kTooLong:
      return "the download took longer than the " + seconds_text(bound(length)) +
             (length ? " allowed for its length" : " allowed for a download of unknown length");
    case PaceVerdict::kGoing:
      break;
  }
  return {};
}

}  // namespace platform::updater
