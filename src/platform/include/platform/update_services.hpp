#pragma once
// The "updater" and "process" services that the update pages call:
//   plugin:updater|check                 -> null, or the update the page may install (below)
//   plugin:updater|download_and_install  {rid, onEvent?: Channel, timeout?: ms} -> null
//   plugin:updater|download              {rid, onEvent?, timeout?} -> null; the verified package is
//                                        kept for install
//   plugin:updater|install               {rid} -> null once the kept package is installed
//   plugin:process|restart               -> starts the installed program anew in this one's place
//   plugin:process|exit                  {code?} -> an exit request, which the run-event handler
//   decides
//
// The answer of a check that found an update:
//   {"rid": <handle>, "available": true, "currentVersion": "1.4.0", "version": "1.5.0",
//    "date": <pub_date or null>, "body": <notes or null>}
// Progress of download_and_install and download reaches the channel as
//   {"event": "Started", "data": {"contentLength": n}}   (contentLength left out when unknown)
//   {"event": "Progress", "data": {"chunkLength": n}}
//   {"event": "Finished", "data": {}}
// Failures are answered as an error text; the handle stays usable after a failed download. A
// package that fails its signature check is answered with a text that begins with kNotVerified.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/app.hpp"
#include "platform/core/updater/updater.hpp"
#include "platform/threads.hpp"

namespace platform {

// --- updater ---

// The endpoint templates and public key of the "updater" entry of the service settings.
struct UpdaterServiceSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};
std::optional<UpdaterServiceSettings> read_updater_service_settings(
    const std::string& service_settings_json);

// Plain http is for test builds whose update host is itself plain http; it follows the build's
// update host, never anything that reaches the program from outside.
bool update_host_allows_http(std::string_view update_host);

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

ServiceHandler make_updater_service(std::shared_ptr<updater::Updater> updater,
                                    BackgroundRunner run = thread_runner());

// --- process ---

// A restart keeps the single-instance lock up to the exec: the lock's descriptor closes on exec,
// so the new program can become the running instance, while an exec that fails leaves this one
// the running instance, as it was.
struct ProcessHooks {
  // The program to start: the installed one through "current" when there is one.
  std::function<std::filesystem::path()> executable;
  // Replaces this process with `program`; returns only on failure, with the error text.
  std::function<std::string(const std::filesystem::path& program)> exec;
};

// Executes `program` with no arguments beyond its own path, passing on no descriptor but the
// standard three; the error text when that fails.
std::string exec_program(const std::filesystem::path& program);

// The exit code of process|exit, or the error text the page receives.
std::variant<int, std::string> read_exit_code(const std::string& args_json);

ServiceHandler make_process_service(ProcessHooks hooks);

}  // namespace platform
