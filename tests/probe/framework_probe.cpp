// Runs the framework with a small fixture page and prints, one line each, what reaches the command
// transport: "call <label> <origin> <command> <admitted|refused>". The end-to-end tests use it to
// check what the engine tells the native side about each caller.
//   framework_probe FRAME_URL...
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/runtime.hpp"

extern const platform::EmbeddedFile probe_asset_files[];
extern const std::size_t probe_asset_files_count;

int main(int argc, char** argv) {
  nlohmann::json frames = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) frames.push_back(argv[i]);
  platform::AppSetup setup;
  setup.assets = {probe_asset_files, probe_asset_files_count};
  setup.page_config_json = nlohmann::json{{"frames", frames}}.dump();
  platform::WindowOptions window;
  window.label = "welcome";
  window.url = "/index.html";
  window.width = 400;
  window.height = 300;
  setup.windows.push_back(window);
  setup.invoke_handler = [](platform::App&, const platform::InvocationPtr& invocation) {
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
