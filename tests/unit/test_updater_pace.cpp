#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/core/updater/download_pace.hpp"

namespace platform::updater {
namespace {

using namespace std::chrono_literals;
using Clock = DownloadPace::Clock;

const Clock::time_point kStart{};

// Feeds `pace` a transfer of `bytes_per_second` from the start, one report a second, until it
// ends or `seconds` have passed; the second at which it ended, or nullopt.
std::optional<int> ends_after(DownloadPace& pace, std::uint64_t bytes_per_second, int seconds,
                              std::optional<std::uint64_t> length = std::nullopt,
                              PaceVerdict* verdict = nullptr) {
  for (int second = 1; second <= seconds; ++second) {
    const auto got = pace.observe(kStart + std::chrono::seconds(second),
                                  bytes_per_second * static_cast<std::uint64_t>(second), length);
    if (got != PaceVerdict::kGoing) {
      if (verdict) *verdict = got;
      return second;
    }
  }
  return std::nullopt;
}

TEST(DownloadPace, ATransferUnderTheFloorEndsAtTheEndOfItsWindow) {
  struct Case {
    const char* name;
    std::uint64_t bytes_per_second;
    std::optional<int> ends;
  };
  for (const auto& c :
       {Case{"a trickle of a byte a second", 1, 30}, Case{"just under the floor", 1023, 30},
        Case{"at the floor", 1024, std::nullopt}, Case{"well above it", 64 * 1024, std::nullopt}}) {
    DownloadPace pace(DownloadPaceLimits{}, kStart);
    PaceVerdict verdict = PaceVerdict::kGoing;
    EXPECT_EQ(ends_after(pace, c.bytes_per_second, 300, std::nullopt, &verdict), c.ends) << c.name;
    if (c.ends) {
      EXPECT_EQ(verdict, PaceVerdict::kTooSlow) << c.name;
    }
  }
}

TEST(DownloadPace, AFastStartDoesNotCarryATransferThatHasAllButStopped) {
  DownloadPace pace(DownloadPaceLimits{}, kStart);
  // 10 MiB in the first second, then a byte a second: the second window fails.
  const std::uint64_t burst = 10u << 20;
  std::optional<int> ended;
  for (int second = 1; second <= 120 && !ended; ++second) {
    const auto got = pace.observe(kStart + std::chrono::seconds(second),
                                  burst + static_cast<std::uint64_t>(second), std::nullopt);
    if (got != PaceVerdict::kGoing) {
      EXPECT_EQ(got, PaceVerdict::kTooSlow);
      ended = second;
    }
  }
  EXPECT_EQ(ended, 60);
}

TEST(DownloadPace, TheWholeDownloadIsBoundedByItsLengthOrByTheCap) {
  const DownloadPaceLimits limits;
  DownloadPace pace(limits, kStart);
  // 2 minutes plus the length at 4 KiB/s, in whole seconds.
  EXPECT_EQ(pace.bound(40 * 1024), 120s + 11s);
  EXPECT_EQ(pace.bound(0), 121s);
  EXPECT_EQ(pace.bound(std::nullopt), std::chrono::hours(2));
  EXPECT_GT(pace.bound(UINT64_MAX), std::chrono::hours(24 * 365)) << "no overflow";

  // A transfer above the floor but slower than the bound's rate ends at the bound.
  struct Case {
    const char* name;
    std::optional<std::uint64_t> length;
    int ends;
  };
  for (const auto& c : {Case{"announced 1 MiB", 1u << 20, 120 + 257 + 1},
                        Case{"no length", std::nullopt, 2 * 60 * 60 + 1}}) {
    DownloadPace slow(limits, kStart);
    PaceVerdict verdict = PaceVerdict::kGoing;
    EXPECT_EQ(ends_after(slow, 2048, 3 * 60 * 60, c.length, &verdict), c.ends) << c.name;
    EXPECT_EQ(verdict, PaceVerdict::kTooLong) << c.name;
  }
}

TEST(DownloadPace, ShorterWindowsAndTheirReasons) {
  DownloadPaceLimits limits;
  limits.floor_window = 2s;
  DownloadPace pace(limits, kStart);
  EXPECT_EQ(ends_after(pace, 1, 60), 2);
  EXPECT_EQ(pace.describe(PaceVerdict::kTooSlow, std::nullopt),
            "the download stayed under 1024 bytes per second for 2 s");
  EXPECT_EQ(pace.describe(PaceVerdict::kTooLong, 40 * 1024),
            "the download took longer than the 131 s allowed for its length");
  EXPECT_EQ(pace.describe(PaceVerdict::kTooLong, std::nullopt),
            "the download took longer than the 7200 s allowed for a download of unknown length");
}

}  // namespace
}  // namespace platform::updater
