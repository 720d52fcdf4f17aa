#pragma once
// The updater service: check the endpoint for a newer version, then download, verify and
// install it. The bridge calls these from worker threads; each call blocks until it is done.
//
// A check that finds an update keeps it under a handle; the handle stays valid after a failed
// download, so the page can try the same update again without a new check.
//
// The page's progress channel maps onto DownloadObserver: `started` -> "Started" with
// contentLength (absent when the server sent none), each `progress` chunk -> "Progress" with
// chunkLength, `finished` -> "Finished" (the download is complete; verifying and installing
// follow before download_and_install returns).
//
// The settings, and what a program does at start before the service is used, are in
// platform/updater.hpp.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/updater/endpoint.hpp"
#include "platform/core/updater/http_client.hpp"
#include "platform/core/updater/release_document.hpp"
#include "platform/updater.hpp"
#include "platform/updater/result.hpp"

namespace platform::updater {

using HandleId = std::uint32_t;

struct UpdateHandle {
  HandleId id = 0;
  Release release;
  std::string current_version;
};

struct DownloadRequest {
  HandleId handle = 0;
  // Bounds connecting and a stalled transfer; the settings' download pace bounds the whole.
  std::chrono::milliseconds timeout{10'000};
  DownloadObserver observer;
  const std::atomic<bool>* cancel = nullptr;
};

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  // nullopt: no newer version. The endpoints are tried in order; the first usable answer
  // decides, and when none gives one the last failure is reported. 204 means no update.
  // Checks that find the same release share one handle. Without a public key that parses no
  // package could ever be verified, so a newer release is answered as none (and `report` is told
  // why, once); the endpoint is still asked, so that an unreachable host is still a failure.
  Result<std::optional<UpdateHandle>> check();

  // Whether the settings' key can verify a package at all.
  bool can_verify() const { return can_verify_; }

  // The package of a handle, verified against the settings' key before it is returned.
  Result<std::vector<std::uint8_t>> download(const DownloadRequest& request);
  Status install(HandleId handle, const std::vector<std::uint8_t>& package);
  Status download_and_install(const DownloadRequest& request);
  // The two halves of download_and_install, for a page that lets the user choose when to install:
  // the verified package is kept with its handle (the last one downloaded for it), and installed
  // from there, checked again as the install always does. A kept package goes once it is
  // installed or its handle is released.
  Status download_to_keep(const DownloadRequest& request);
  Status install_kept(HandleId handle);

  std::optional<UpdateHandle> handle(HandleId id) const;
  void release_handle(HandleId id);

  const UpdaterSettings& settings() const { return settings_; }

 private:
  Result<std::optional<Release>> check_endpoint(const std::string& endpoint_template) const;

  HttpOptions http_options() const;
  void report_refusal(const UpdateHandle& update, const Failure& failure) const;

  const UpdaterSettings settings_;
  const bool can_verify_;
  std::once_flag reported_;
  std::mutex install_mutex_;  // one install at a time in the prefix
  mutable std::mutex mutex_;
  std::map<HandleId, UpdateHandle> handles_;
  std::map<HandleId, std::vector<std::uint8_t>> kept_;  // downloaded, not yet installed
  HandleId next_id_ = 1;
};

}  // namespace platform::updater
