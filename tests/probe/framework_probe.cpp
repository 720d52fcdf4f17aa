// Runs the framework with a small fixture page and prints, one line each, what reaches the command
// transport: "call <label> <origin> <command> <admitted|refused>". The end-to-end tests use it to
// check what the engine tells the native side about each caller.
//   framework_probe FRAME_URL...   the page frames each URL; a message that a frame posts to it
//                                comes back as send_log_click, printed as "channel <label> <args>"
//   framework_probe --channel    the page passes a channel to plugin:updater|download_and_install,
//                                which answers with three progress messages through it; the page
//                                hands each message back as send_log_click, printed as
//                                "channel <label> <args>"
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "permissions.hpp"
#include "platform/channel.hpp"
#include "platform/core/update_forms.hpp"
#include "platform/runtime.hpp"
#include "platform/update_services.hpp"

extern const platform::EmbeddedFile probe_asset_files[];
extern const std::size_t probe_asset_files_count;

int main(int argc, char** argv) {
  const bool channel = argc > 1 && std::strcmp(argv[1], "--channel") == 0;
  nlohmann::json frames = nlohmann::json::array();
  for (int i = channel ? 2 : 1; i < argc; ++i) frames.push_back(argv[i]);
  platform::AppSetup setup;
  setup.permissions = config::permissions();
  setup.assets = {probe_asset_files, probe_asset_files_count};
  setup.page_config_json = nlohmann::json{{"frames", frames}, {"channel", channel}}.dump();
  // Stands in for a download: the messages come from another thread, as a real one's do.
  setup.services.emplace_back(
      "updater", [](platform::App& app, const platform::InvocationPtr& invocation) {
        auto args = nlohmann::json::parse(invocation->args_json(), nullptr, false);
        auto id = args.is_object() && args.contains("onEvent")
                      ? platform::channel_id_of(args["onEvent"])
                      : std::nullopt;
        if (!id) {
          invocation->reject("\"no channel\"");
          return;
        }
        platform::thread_runner()([&app, invocation, id = *id] {
          const platform::Caller& page = invocation->caller();
          app.send_channel(page, id, platform::started_event_json(3));
          app.send_channel(page, id, platform::progress_event_json(3));
          app.send_channel(page, id, platform::finished_event_json());
          invocation->resolve("null");
        });
      });
  platform::WindowOptions window;
  window.label = "welcome";
  window.url = "/index.html";
  window.width = 400;
  window.height = 300;
  setup.windows.push_back(window);
  setup.invoke_handler = [](platform::App&, const platform::InvocationPtr& invocation) {
    if (invocation->command() == "send_log_click") {
      std::printf("channel %s %s\n", invocation->caller().label.c_str(),
                  invocation->args_json().c_str());
      std::fflush(stdout);
    }
    invocation->resolve("true");
    return true;
  };
  setup.on_call = [](const platform::Caller& caller, const std::string& command, bool admitted) {
    std::printf("call %s %s %s %s\n", caller.label.c_str(),
                caller.origin.empty() ? "-" : caller.origin.c_str(), command.c_str(),
                admitted ? "admitted" : "refused");
    std::fflush(stdout);
  };
  int fake_argc = 1;
  return platform::run_application(std::move(setup), nullptr, &fake_argc, &argv);
}
