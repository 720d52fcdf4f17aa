/*
 * Takes an update from the check to the installation. check asks the endpoints and stores a newer
 * release under a handle; the other steps find it by that id, so a check has to come first.
 * download returns only bytes whose signature verified, and they are either installed at once or
 * kept for install_kept. mutex_ guards the handles and kept packages and is not held during
 * transfers or installation, while install_mutex_ admits one installation at a time.
 */
#include "platform/core/updater/updater.hpp"

#include "platform/core/updater/installer.hpp"
#include "platform/core/updater/minisign.hpp"
#include "platform/core/updater/semver.hpp"

namespace platform::updater {

namespace {

constexpr std::chrono::seconds kCheckTimeLimit{30};

// Notes and date do not count, so a release whose notes alone changed still matches its earlier
// handle. Build metadata does count here.
bool same_release(const Release& a, const Release& b) {
  return a.version == b.version && a.url == b.url && a.signature == b.signature;
}

}  // namespace

// can_verify_ reads settings_, not the parameter, which has been moved from by then. Members are
// initialised in the order of their declaration, so settings_ has to stay declared before
// can_verify_.
Updater::Updater(UpdaterSettings settings)
    : settings_(std::move(settings)),
      can_verify_(static_cast<bool>(minisign::parse_public_key_setting(settings_.pubkey))) {}

std::shared_ptr<Updater> make_updater(UpdaterSettings settings) {
  return std::make_shared<Updater>(std::move(settings));
}

HttpOptions Updater::http_options() const {
  HttpOptions options;
  options.allow_http = settings_.allow_http;
  options.extra_ca_file = settings_.extra_ca_file;
  options.user_agent = settings_.user_agent;
  return options;
}

// Has three outcomes: a failure, an empty optional when the server offers nothing, or a release.
// Whether that release is newer is left to check.
Result<std::optional<Release>> Updater::check_endpoint(const std::string& endpoint_template) const {
  const auto url = fill_endpoint(endpoint_template, settings_.target, settings_.current_version);
  auto options = http_options();
  options.max_bytes = settings_.max_document_bytes;
  options.total_timeout = kCheckTimeLimit;
  auto response = http_get(url, options);
  if (!response) return response.failure();
  // Handled before the general 2xx test, since 204 carries no document to parse.
  if (response->status == 204) return std::optional<Release>();
  if (response->status < 200 || response->status > 299) {
    return {Error::kHttpStatus, std::to_string(response->status)};
  }
  auto release = read_release_document(response->body, settings_.target.platform_key());
  if (!release) return release.failure();
  // Checking the address already here makes a document with an unusable url fail like any other
  // bad answer, so check goes on to the next endpoint.
  if (auto status = check_url(release->url, settings_.allow_http); !status) {
    return status.failure();
  }
  return std::optional<Release>(std::move(*release));
}

Result<std::optional<UpdateHandle>> Updater::check() {
  // The settings are tested before any request is sent; a running version that does not parse
  // could not be compared with an offer.
  const auto running = parse_version(settings_.current_version);
  if (!running) return {Error::kInvalidVersion, settings_.current_version};
  if (settings_.target.os.empty()) return {Error::kUnsupportedTarget};
  if (settings_.endpoints.empty()) return {Error::kNoEndpoint};

  // The list is not empty at this point, so this first value is replaced before it could be
  // returned. The caller sees the failure of the last endpoint, and only if all of them failed.
  Failure last{Error::kNoEndpoint, {}};
  for (const auto& endpoint : settings_.endpoints) {
    auto answer = check_endpoint(endpoint);
    if (!answer) {
      last = answer.failure();
      continue;
    }
    // The first endpoint that answers properly decides, even when it offers nothing. Build
    // metadata has no rank, so 1.5.0+2 is not newer than 1.5.0.
    if (!*answer || compare_precedence((*answer)->version, *running) <= 0) {
      return std::optional<UpdateHandle>();
    }
    // Placed after the comparison, so the report is made only when there is a newer release to
    // withhold, and once for each Updater.
    if (!can_verify_) {
      std::call_once(reported_, [this] {
        if (settings_.report)
          settings_.report("updater: this build has no update key, so no update is offered");
      });
      return std::optional<UpdateHandle>();
    }
    std::lock_guard lock(mutex_);
    // A repeated check returns the handle already given out, so a package kept under that id can
    // still be found.
    for (const auto& [id, known] : handles_) {
      if (same_release(known.release, **answer)) return std::optional<UpdateHandle>(known);
    }
    UpdateHandle handle{next_id_++, std::move(**answer), settings_.current_version};
    handles_.emplace(handle.id, handle);
    return std::optional<UpdateHandle>(std::move(handle));
  }
  return last;
}

// Returns a copy, which the caller can go on using after another thread releases the handle.
std::optional<UpdateHandle> Updater::handle(HandleId id) const {
  std::lock_guard lock(mutex_);
  const auto it = handles_.find(id);
  if (it == handles_.end()) return std::nullopt;
  return it->second;
}

// Unknown ids are ignored. A download already running is not stopped; download_to_keep looks for
// the handle again before it stores anything.
void Updater::release_handle(HandleId id) {
  std::lock_guard lock(mutex_);
  handles_.erase(id);
  kept_.erase(id);
}

// Told once for each refused package: where it came from and what it holds that is wrong.
void Updater::report_refusal(const UpdateHandle& update, const Failure& failure) const {
  // Network errors and cancellations are not reported here; they reach the caller only as the
  // returned failure.
  if (!settings_.report || !is_package_refusal(failure.error)) return;
  const std::string what =
      is_verification_failure(failure.error) ? " failed its signature check: " : " was refused: ";
  settings_.report("updater: the package of " + update.release.version_text + " from " +
                   url_for_messages(update.release.url) + what + failure.message());
}

Result<std::vector<std::uint8_t>> Updater::download(const DownloadRequest& request) {
  const auto update = handle(request.handle);
  if (!update) return {Error::kUnknownHandle, std::to_string(request.handle)};
  auto options = http_options();
  // One value bounds both the connecting and the stalls; no total limit is set here, unlike in
  // check_endpoint.
  options.connect_timeout = request.timeout;
  options.stall_timeout = request.timeout;
  options.pace = settings_.download_pace;
  options.max_bytes = settings_.max_package_bytes;
  options.accept = "application/octet-stream";
  auto package = http_download(update->release.url, options, request.observer, request.cancel);
  if (!package) {
    report_refusal(*update, package.failure());
    return package.failure();
  }
  // The bytes are returned only after this check, so a failed signature drops the whole package.
  if (auto verified =
          minisign::verify_with_settings(settings_.pubkey, update->release.signature, *package);
      !verified) {
    report_refusal(*update, verified.failure());
    return verified.failure();
  }
  return package;
}

Status Updater::install(HandleId id, const std::vector<std::uint8_t>& package) {
  const auto update = handle(id);
  if (!update) return {Error::kUnknownHandle, std::to_string(id)};
  InstallRequest request;
  request.prefix = settings_.install_prefix;
  request.package = package;
  request.pubkey_setting = settings_.pubkey;
  request.signature = update->release.signature;
  request.expected_version = update->release.version_text;
  request.running_version = settings_.current_version;
  request.check = &settings_.version_check;
  // The handle was copied before this wait, so releasing it meanwhile does not stop the
  // installation.
  std::lock_guard lock(install_mutex_);
  auto installed = install_package(request);
  if (!installed) report_refusal(*update, installed.failure());
  return installed;
}

Status Updater::download_and_install(const DownloadRequest& request) {
  // Tested before the download, so nothing is fetched that could not be installed afterwards.
  if (!check_valid_installed(settings_.install_prefix)) {
    return {Error::kPrefixNotWritable, settings_.install_prefix.string()};
  }
  auto package = download(request);
  if (!package) return package.failure();
  return install(request.handle, *package);
}

Status Updater::download_to_keep(const DownloadRequest& request) {
  if (!check_valid_installed(settings_.install_prefix)) {
    return {Error::kPrefixNotWritable, settings_.install_prefix.string()};
  }
  auto package = download(request);
  if (!package) return package.failure();
  // Locked only after the transfer, which leaves other calls free to use the handles while it
  // runs.
  std::lock_guard lock(mutex_);
  // A handle released while its package came in keeps nothing.
  if (handles_.count(request.handle) == 0)
    return {Error::kUnknownHandle, std::to_string(request.handle)};
  kept_[request.handle] = std::move(*package);
  return Done{};
}

Status Updater::install_kept(HandleId id) {
  // Tells an unknown handle apart from a known one that has no kept package, which gives
  // kNotDownloaded below.
  if (!handle(id)) return {Error::kUnknownHandle, std::to_string(id)};
  std::vector<std::uint8_t> package;
  {
    // This lock has to end with the block, because install looks up the handle and takes mutex_
    // itself.
    std::lock_guard lock(mutex_);
    const auto kept = kept_.find(id);
    if (kept == kept_.end()) return {Error::kNotDownloaded, std::to_string(id)};
    // Taken out while it installs, so a second install of it waits for no copy and finds none.
    package = std::move(kept->second);
    kept_.erase(kept);
  }
  auto installed = install(id, package);
  if (!installed) {
    // Kept again for another try, unless a newer download has taken its place meanwhile.
    std::lock_guard lock(mutex_);
    // try_emplace leaves an existing entry untouched, and a handle released during the
    // installation gets nothing back. The bytes are still whole, since install took them by const
    // reference.
    if (handles_.count(id) != 0) kept_.try_emplace(id, std::move(package));
  }
  return installed;
}

}  // namespace platform::updater
