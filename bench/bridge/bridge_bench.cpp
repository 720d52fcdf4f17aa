// The program side of the bridge benchmark: the real framework with one local window whose page
// (bench/bridge/page) times round trips through the command transport and reports the figures by a
// last call; then the program ends. Prints one line of JSON on standard output:
//   {"page": <the page's report>, "arrivalsUs": {<target>: [each call's arrival, microseconds]}}
// The page's clock is too coarse for one round trip; the arrival times, taken on this side where
// the invoke handler is reached, give the round trips of the page's sequential blocks.
//   bridge_bench [--sequential=N] [--rounds=N] [--warm-up=N]
// The options change how many calls the page makes (2000 sequential, 5 rounds of 1000 at once,
// 1000 to warm up), e.g. to profile one kind of call alone.
//
// Every call goes through the same path as a page's call in the program: the ipc: scheme handler,
// the admission check and the framework's dispatch. The admission check admits only the program's
// own commands (and the granted service commands) from the local origin, and the bench must not
// widen it, so the bench borrows program command names instead of inventing its own:
//   - "check_valid_installed" is answered by the program's real dispatcher (app::invoke_handler):
//     it decodes no arguments and answers `true` at once, so its round trip is the transport plus
//     the dispatcher's table and argument decoding, and nothing of a command's own work;
//   - "get_app_i18n_code" is answered here, at once, with the arguments it was given, before the
//     dispatcher sees it: the same transport and admission without the program's dispatcher, which
//     tells the two costs apart;
//   - "terminate" carries the report and ends the run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "main/commands/dispatcher.hpp"
#include "permissions.hpp"
#include "platform/runtime.hpp"

extern const platform::EmbeddedFile bridge_bench_page_files[];
extern const std::size_t bridge_bench_page_files_count;

namespace {

using nlohmann::json;

constexpr const char* kProgramCommand = "check_valid_installed";
constexpr const char* kFrameworkCommand = "get_app_i18n_code";
constexpr const char* kReportCommand = "terminate";
// A page that never reports (a load failure, a script error) must not keep the run alive.
constexpr auto kWatchdog = std::chrono::minutes(3);

// When each timed call reached the invoke handler, per target; main thread only.
class ArrivalLog {
 public:
  void note(const std::string& target, std::chrono::steady_clock::time_point at) {
    auto& times = arrivals_[target];
    if (times.empty()) times.reserve(16384);
    times.push_back(at);
  }
  json as_json() const {
    json out = json::object();
    for (const auto& [target, times] : arrivals_) {
      json list = json::array();
      for (const auto& at : times)
        list.push_back(std::chrono::duration<double, std::micro>(at - times.front()).count());
      out[target] = std::move(list);
    }
    return out;
  }

 private:
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> arrivals_;
};

// The page's counts given on the command line; anything else there is ignored.
json page_counts(int argc, char** argv) {
  static constexpr std::pair<std::string_view, const char*> kOptions[] = {
      {"--sequential=", "sequential"}, {"--rounds=", "rounds"}, {"--warm-up=", "warmUp"}};
  json counts = json::object();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    for (const auto& [prefix, key] : kOptions) {
      if (!arg.starts_with(prefix)) continue;
      const std::string value(arg.substr(prefix.size()));
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (!value.empty() && *end == '\0' && n >= 0 && n <= 1000000) counts[key] = n;
    }
  }
  return counts;
}

std::string bench_page_config(json counts) {
  json targets = json::array({
      {{"name", "program"}, {"command", kProgramCommand}},
      {{"name", "framework"}, {"command", kFrameworkCommand}},
  });
  json bench{{"host", "program"}, {"targets", targets}, {"report", {{"command", kReportCommand}}}};
  bench.update(counts);
  return json{{"bench", bench}}.dump();
}

void print_report(const std::string& args_json, const ArrivalLog& log) {
  json args = json::parse(args_json, nullptr, false);
  json report = args.is_object() && args.contains("report") ? args["report"] : json(nullptr);
  json line{{"page", std::move(report)}, {"arrivalsUs", log.as_json()}};
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

bool handle_command(ArrivalLog& log, platform::App& app,
                    const platform::InvocationPtr& invocation) {
  const auto arrived = std::chrono::steady_clock::now();
  const std::string& command = invocation->command();
  if (command == kFrameworkCommand) {
    log.note("framework", arrived);
    invocation->resolve(invocation->args_json());
    return true;
  }
  if (command == kProgramCommand) {
    log.note("program", arrived);
    return app::invoke_handler(app, invocation);
  }
  if (command == kReportCommand) {
    print_report(invocation->args_json(), log);
    invocation->resolve("null");
    app.run_on_main([&app] { app.exit_now(0); });
    return true;
  }
  return app::invoke_handler(app, invocation);
}

void start_watchdog(platform::App& app) {
  std::thread([&app] {
    std::this_thread::sleep_for(kWatchdog);
    std::fprintf(stderr, "bridge_bench: the page sent no report\n");
    app.run_on_main([&app] { app.exit_now(1); });
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  platform::AppSetup setup;
  setup.permissions = config::permissions();
  setup.assets = {bridge_bench_page_files, bridge_bench_page_files_count};
  setup.page_config_json = bench_page_config(page_counts(argc, argv));
  platform::WindowOptions window;
  window.label = "bench";
  window.url = "/index.html";
  window.width = 400;
  window.height = 300;
  setup.windows.push_back(window);
  ArrivalLog log;
  setup.invoke_handler = [&log](platform::App& app, const platform::InvocationPtr& invocation) {
    return handle_command(log, app, invocation);
  };
  setup.setup = start_watchdog;
  int fake_argc = 1;
  return platform::run_application(std::move(setup), nullptr, &fake_argc, &argv);
}
