/*
 * Answers page calls for the updater and process services with JSON text passed to resolve or
 * reject. A handler picks the command out of the invocation, reads any arguments at once and
 * rejects bad ones there. Updater work then goes to the BackgroundRunner, and its task answers the
 * invocation once the updater's call returns. Download progress takes a second path, through an
 * observer that sends events to the page's channel. Process commands run directly in the handler.
 * Download tasks hold the App by reference, so it must outlive them.
 */
#include "platform/update_services.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/bounded_json.hpp"
#include "platform/channel.hpp"
#include "platform/core/update_forms.hpp"
#include "platform/core/updater/updater.hpp"
#include "platform/restart_in_place.hpp"
#include "platform/text.hpp"
#include "platform/threads.hpp"

namespace platform {

namespace {

using json = nlohmann::json;

// A longer stall than this is no time-out a page could mean.
constexpr std::chrono::milliseconds kLongestTimeout{10 * 60 * 1000};

// The messages carry paths and the system's error texts, which need not be UTF-8.
std::string error_json(std::string_view text) {
  // dump() throws on a string that is not valid UTF-8, so the text is escaped first. The result is
  // a quoted JSON string, not an object.
  return json(utf8_escaped(text)).dump();
}

// For "plugin:updater|check" this gives "check". Without a bar the result is empty, which matches
// no command and ends in the handlers' not-found answer.
std::string_view command_of(const Invocation& invocation) {
  std::string_view command = invocation.command();
  const auto bar = command.find('|');
  return bar == std::string_view::npos ? std::string_view{} : command.substr(bar + 1);
}

json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

// A failed check rejects, a check that found nothing resolves with null, and a found update
// resolves with its handle. The double star unwraps the result first and then the value inside it.
void answer_check(updater::Updater& updater, const InvocationPtr& invocation) {
  auto found = updater.check();
  if (!found) {
    invocation->reject(error_json(found.failure().message()));
    return;
  }
  invocation->resolve(*found ? update_handle_json(**found) : "null");
}

updater::DownloadObserver channel_observer(App& app, Caller page,
                                           std::optional<std::uint64_t> channel) {
  if (!channel) return {};
  // Each callback below gets its own copy of send, and with it the page and the channel id, so
  // they stay usable after this function returns. Only app is held by reference.
  auto send = [&app, page = std::move(page), id = *channel](const std::string& payload) {
    app.send_channel(page, id, payload);
  };
  updater::DownloadObserver observer;
  observer.started = [send](std::optional<std::uint64_t> length) {
    send(started_event_json(length));
  };
  // Just this chunk's size is passed on; a page that wants a total has to add the chunks up.
  observer.progress = [send](std::size_t chunk, std::uint64_t, std::optional<std::uint64_t>) {
    send(progress_event_json(chunk));
  };
  observer.finished = [send] { send(finished_event_json()); };
  return observer;
}

// A package refused for what it holds is told apart from a failed transfer: the page says so
// instead of blaming the connection, and does not fetch the same package again.
std::string failure_text(const updater::Failure& failure) {
  if (!updater::is_package_refusal(failure.error)) return failure.message();
  return std::string(kNotVerified) + failure.message();
}

void answer_status(const InvocationPtr& invocation, const updater::Status& done) {
  if (!done) {
    invocation->reject(error_json(failure_text(done.failure())));
    return;
  }
  invocation->resolve("null");
}

// download (kept for a later install) or download_and_install.
using DownloadStep = updater::Status (updater::Updater::*)(const updater::DownloadRequest&);

void answer_download(App& app, updater::Updater& updater, const InvocationPtr& invocation,
                     const DownloadArgs& args, DownloadStep step) {
  updater::DownloadRequest request;
  request.handle = args.rid;
  // Without a timeout from the page the request keeps the one it was built with.
  if (args.timeout) request.timeout = *args.timeout;
  request.observer = channel_observer(app, invocation->caller(), args.channel);
  answer_status(invocation, (updater.*step)(request));
}

std::variant<updater::HandleId, std::string> read_rid(const json& args, std::string_view command) {
  const auto rid = args.find("rid");
  // The parser stores a whole number without a minus sign as unsigned, so -1, 1.0 and "1" are all
  // refused. The range test works on 64 bits and comes before the cast, so a number that is too
  // large is refused instead of being cut down to some other handle's id.
  if (rid == args.end() || !rid->is_number_unsigned() ||
      rid->get<std::uint64_t>() > std::numeric_limits<updater::HandleId>::max())
    return "invalid args `rid` for command " + std::string(command);
  return static_cast<updater::HandleId>(rid->get<std::uint64_t>());
}

}  // namespace

std::optional<UpdaterServiceSettings> read_updater_service_settings(
    const std::string& service_settings_json) {
  // With exceptions turned off, malformed text parses to a discarded value. That is not an object,
  // so it gives nullopt just as a missing updater entry does.
  const json settings = json::parse(service_settings_json, nullptr, false);
  if (!settings.is_object()) return std::nullopt;
  const auto entry = settings.find("updater");
  if (entry == settings.end() || !entry->is_object()) return std::nullopt;
  UpdaterServiceSettings out;
  if (const auto endpoints = entry->find("endpoints");
      endpoints != entry->end() && endpoints->is_array()) {
    // Entries that are not strings are skipped and the others keep their order. A missing list or
    // key still yields settings, with that field left at its default.
    for (const auto& endpoint : *endpoints)
      if (endpoint.is_string()) out.endpoints.push_back(endpoint.get<std::string>());
  }
  if (const auto pubkey = entry->find("pubkey"); pubkey != entry->end() && pubkey->is_string())
    out.pubkey = pubkey->get<std::string>();
  return out;
}

bool update_host_allows_http(std::string_view update_host) {
  // The comparison is case sensitive and needs the scheme spelled out, so a bare host name gives
  // false.
  return update_host.starts_with("http://");
}

std::variant<DownloadArgs, std::string> read_download_args(const std::string& args_json,
                                                           std::string_view command) {
  const std::string invalid = "invalid args for command " + std::string(command);
  const json args = platform::parse_page_json(args_json);
  if (!args.is_object()) return invalid;
  DownloadArgs out;
  auto rid = read_rid(args, command);
  if (auto* error = std::get_if<std::string>(&rid)) return *error;
  out.rid = std::get<updater::HandleId>(rid);
  const auto invalid_key = [&](std::string_view key) {
    return "invalid args `" + std::string(key) + "` for command " + std::string(command);
  };
  // Absent and null both mean no channel, and the download then runs without progress events. A
  // value that yields no channel id is an error, so the page learns that its events would not
  // arrive.
  if (const auto on_event = args.find("onEvent"); on_event != args.end() && !on_event->is_null()) {
    out.channel = channel_id_of(*on_event);
    if (!out.channel) return invalid_key("onEvent");
  }
  if (const auto timeout = args.find("timeout"); timeout != args.end() && !timeout->is_null()) {
    // The bounds are 1 and 600000, both allowed. Reading a double accepts fractions, and 1500.9 is
    // cut to 1500 ms; testing before the cast keeps the conversion in range.
    if (!timeout->is_number() || timeout->get<double>() < 1 ||
        timeout->get<double>() > static_cast<double>(kLongestTimeout.count()))
      return invalid_key("timeout");
    out.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(timeout->get<double>()));
  }
  return out;
}

std::string update_handle_json(const updater::UpdateHandle& handle) {
  // The rid is what the page sends back to download or install. A release without a date or notes
  // still has both keys, set to null.
  return json{{"rid", handle.id},
              {"available", true},
              {"currentVersion", handle.current_version},
              {"version", handle.release.version_text},
              {"date", optional_text(handle.release.pub_date)},
              {"body", optional_text(handle.release.notes)}}
      .dump();
}

std::string started_event_json(std::optional<std::uint64_t> content_length) {
  json data = json::object();
  // An unknown length leaves the key out instead of sending 0, so data is then an empty object.
  if (content_length) data["contentLength"] = *content_length;
  return json{{"event", "Started"}, {"data", data}}.dump();
}

std::string progress_event_json(std::size_t chunk_length) {
  return json{{"event", "Progress"}, {"data", {{"chunkLength", chunk_length}}}}.dump();
}

std::string finished_event_json() {
  return json{{"event", "Finished"}, {"data", json::object()}}.dump();
}

ServiceHandler make_updater_service(std::shared_ptr<updater::Updater> updater,
                                    BackgroundRunner run) {
  // The tasks copy the shared pointer and the invocation, so both live until the work is answered,
  // even if the handler is gone by then.
  return [updater = std::move(updater), run = std::move(run)](App& app,
                                                              const InvocationPtr& invocation) {
    const std::string_view command = command_of(*invocation);
    if (command == "check") {
      run([updater, invocation] { answer_check(*updater, invocation); });
    } else if (command == "download_and_install" || command == "download") {
      auto args = read_download_args(invocation->args_json(), command);
      if (auto* error = std::get_if<std::string>(&args)) {
        invocation->reject(error_json(*error));
        return;
      }
      // Both commands share one task body; this member pointer is all that tells them apart once
      // the task runs.
      const DownloadStep step = command == "download" ? &updater::Updater::download_to_keep
                                                      : &updater::Updater::download_and_install;
      run([&app, updater, invocation, args = std::get<DownloadArgs>(args), step] {
        answer_download(app, *updater, invocation, args, step);
      });
    } else if (command == "install") {
      const json args = json::parse(invocation->args_json(), nullptr, false);
      auto rid = args.is_object() ? read_rid(args, command)
                                  : std::variant<updater::HandleId, std::string>(
                                        std::string("invalid args for command install"));
      if (auto* error = std::get_if<std::string>(&rid)) {
        invocation->reject(error_json(*error));
        return;
      }
      run([updater, invocation, rid = std::get<updater::HandleId>(rid)] {
        answer_status(invocation, updater->install_kept(rid));
      });
    } else {
      invocation->reject(
          error_json("command plugin:updater|" + std::string(command) + " not found"));
    }
  };
}

std::string exec_program(const std::filesystem::path& program) {
  const std::string path = program.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  // This has to come before execv, because a successful call replaces the process and nothing
  // after it runs. The return below is reached only on failure, with errno giving the reason.
  close_descriptors_on_exec();
  execv(path.c_str(), argv);
  return std::string("unable to start ") + path + ": " + std::strerror(errno);
}

std::variant<int, std::string> read_exit_code(const std::string& args_json) {
  const json args = platform::parse_page_json(args_json);
  if (!args.is_object()) return std::string("invalid args for command exit");
  const auto code = args.find("code");
  // A missing or null code means 0. The number 1.0 is a float to the parser and is refused, as is
  // 2147483648, one past INT_MAX.
  if (code == args.end() || code->is_null()) return 0;
  if (!code->is_number_integer() || code->get<std::int64_t>() < INT_MIN ||
      code->get<std::int64_t>() > INT_MAX)
    return std::string("invalid args `code` for command exit");
  return static_cast<int>(code->get<std::int64_t>());
}

ServiceHandler make_process_service(ProcessHooks hooks) {
  return [hooks = std::move(hooks)](App& app, const InvocationPtr& invocation) {
    const std::string_view command = command_of(*invocation);
    if (command == "restart") {
      // With exec_program as the hook, control comes back only if the restart failed, so the text
      // it returns is always a rejection.
      invocation->reject(error_json(hooks.exec(hooks.executable())));
    } else if (command == "exit") {
      auto code = read_exit_code(invocation->args_json());
      if (auto* error = std::get_if<std::string>(&code)) {
        invocation->reject(error_json(*error));
        return;
      }
      // Answered before the exit request, so the page's call is settled before quitting can begin.
      invocation->resolve("null");
      // A request like every other: the program's quit policy decides whether it ends.
      app.request_exit(std::get<int>(code));
    } else {
      invocation->reject(
          error_json("command plugin:process|" + std::string(command) + " not found"));
    }
  };
}

}  // namespace platform
