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

#include "platform/channel.hpp"
#include "platform/core/bounded_json.hpp"
#include "platform/core/restart_in_place.hpp"
#include "platform/threads.hpp"

namespace platform {

namespace {

using json = nlohmann::json;

// A longer stall than this is no time-out a page could mean.
constexpr std::chrono::milliseconds kLongestTimeout{10 * 60 * 1000};

std::string error_json(std::string_view text) {
  return json(text).dump();
}

std::string_view command_of(const Invocation& invocation) {
  std::string_view command = invocation.command();
  const auto bar = command.find('|');
  return bar == std::string_view::npos ? std::string_view{} : command.substr(bar + 1);
}

json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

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
  auto send = [&app, page = std::move(page), id = *channel](const std::string& payload) {
    app.send_channel(page, id, payload);
  };
  updater::DownloadObserver observer;
  observer.started = [send](std::optional<std::uint64_t> length) {
    send(started_event_json(length));
  };
  observer.progress = [send](std::size_t chunk, std::uint64_t, std::optional<std::uint64_t>) {
    send(progress_event_json(chunk));
  };
  observer.finished = [send] { send(finished_event_json()); };
  return observer;
}

void answer_download_and_install(App& app, updater::Updater& updater,
                                 const InvocationPtr& invocation, const DownloadArgs& args) {
  updater::DownloadRequest request;
  request.handle = args.rid;
  if (args.timeout) request.timeout = *args.timeout;
  request.observer = channel_observer(app, invocation->caller(), args.channel);
  auto done = updater.download_and_install(request);
  if (!done) {
    invocation->reject(error_json(done.failure().message()));
    return;
  }
  invocation->resolve("null");
}

}  // namespace

std::optional<UpdaterServiceSettings> read_updater_service_settings(
    const std::string& service_settings_json) {
  const json settings = json::parse(service_settings_json, nullptr, false);
  if (!settings.is_object()) return std::nullopt;
  const auto entry = settings.find("updater");
  if (entry == settings.end() || !entry->is_object()) return std::nullopt;
  UpdaterServiceSettings out;
  if (const auto endpoints = entry->find("endpoints");
      endpoints != entry->end() && endpoints->is_array()) {
    for (const auto& endpoint : *endpoints)
      if (endpoint.is_string()) out.endpoints.push_back(endpoint.get<std::string>());
  }
  if (const auto pubkey = entry->find("pubkey"); pubkey != entry->end() && pubkey->is_string())
    out.pubkey = pubkey->get<std::string>();
  return out;
}

bool update_host_allows_http(std::string_view update_host) {
  return update_host.starts_with("http://");
}

std::variant<DownloadArgs, std::string> read_download_args(const std::string& args_json) {
  const json args = platform::parse_page_json(args_json);
  if (!args.is_object()) return std::string("invalid args for command download_and_install");
  DownloadArgs out;
  const auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_unsigned() ||
      rid->get<std::uint64_t>() > std::numeric_limits<updater::HandleId>::max())
    return std::string("invalid args `rid` for command download_and_install");
  out.rid = static_cast<updater::HandleId>(rid->get<std::uint64_t>());
  if (const auto on_event = args.find("onEvent"); on_event != args.end() && !on_event->is_null()) {
    out.channel = channel_id_of(*on_event);
    if (!out.channel) return std::string("invalid args `onEvent` for command download_and_install");
  }
  if (const auto timeout = args.find("timeout"); timeout != args.end() && !timeout->is_null()) {
    if (!timeout->is_number() || timeout->get<double>() < 1 ||
        timeout->get<double>() > static_cast<double>(kLongestTimeout.count()))
      return std::string("invalid args `timeout` for command download_and_install");
    out.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(timeout->get<double>()));
  }
  return out;
}

std::string update_handle_json(const updater::UpdateHandle& handle) {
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
  if (content_length) data["contentLength"] = *content_length;
  return json{{"event", "Started"}, {"data", data}}.dump();
}

std::string progress_event_json(std::size_t chunk_length) {
  return json{{"event", "Progress"}, {"data", {{"chunkLength", chunk_length}}}}.dump();
}

std::string finished_event_json() {
  return json{{"event", "Finished"}, {"data", json::object()}}.dump();
}

BackgroundRunner thread_runner() {
  return [](std::function<void()> work) {
    try {
      start_thread(std::move(work)).detach();
    } catch (const std::system_error&) {
      work();  // no thread to spare: the call waits instead of failing
    }
  };
}

ServiceHandler make_updater_service(std::shared_ptr<updater::Updater> updater,
                                    BackgroundRunner run) {
  return [updater = std::move(updater), run = std::move(run)](App& app,
                                                              const InvocationPtr& invocation) {
    const std::string_view command = command_of(*invocation);
    if (command == "check") {
      run([updater, invocation] { answer_check(*updater, invocation); });
    } else if (command == "download_and_install") {
      auto args = read_download_args(invocation->args_json());
      if (auto* error = std::get_if<std::string>(&args)) {
        invocation->reject(error_json(*error));
        return;
      }
      run([&app, updater, invocation, args = std::get<DownloadArgs>(args)] {
        answer_download_and_install(app, *updater, invocation, args);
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
  close_descriptors_on_exec();
  execv(path.c_str(), argv);
  return std::string("unable to start ") + path + ": " + std::strerror(errno);
}

std::variant<int, std::string> read_exit_code(const std::string& args_json) {
  const json args = platform::parse_page_json(args_json);
  if (!args.is_object()) return std::string("invalid args for command exit");
  const auto code = args.find("code");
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
      invocation->reject(error_json(hooks.exec(hooks.executable())));
    } else if (command == "exit") {
      auto code = read_exit_code(invocation->args_json());
      if (auto* error = std::get_if<std::string>(&code)) {
        invocation->reject(error_json(*error));
        return;
      }
      invocation->resolve("null");
      app.exit_now(std::get<int>(code));
    } else {
      invocation->reject(
          error_json("command plugin:process|" + std::string(command) + " not found"));
    }
  };
}

}  // namespace platform
