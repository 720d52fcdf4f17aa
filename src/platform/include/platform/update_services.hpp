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
// package that fails its signature check is answered with a text that begins with
// "update not verified: ".
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "platform/threads.hpp"
#include "platform/updater.hpp"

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

// `updater` is one that updater::make_updater made.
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

ServiceHandler make_process_service(ProcessHooks hooks);

}  // namespace platform
