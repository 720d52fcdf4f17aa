#pragma once
// How slow an update download may be before it ends as stalled: under 1 KiB/s over 30 s; with an
// announced length, no longer than 2 minutes plus that length at 4 KiB/s; without one, 2 hours
// (DownloadPaceLimits' defaults). Test builds alone read TAROVA_TEST_DOWNLOAD_WINDOW_MS, a
// shorter window of the rate floor (in milliseconds), so the tests need not wait 30 s.
#include "platform/updater.hpp"

namespace app {

platform::updater::DownloadPaceLimits download_pace();

}  // namespace app
