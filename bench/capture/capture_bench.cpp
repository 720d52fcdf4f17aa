// The program side of the capture benchmark: the real framework and the program's capture
// command, with a bench page in "main" and in the capture window, beside its floor. Each round
// opens the overlay (timed apart: the command itself, which takes the screen's picture, and until
// the capture page's first command); the page sends `capture` with a full-HD area at once; the
// time runs from the command's arrival to the moment the page in "main" reports that the data URL
// has arrived, step by step. Then the floor, in the same round: a picture of the screen taken the
// same way (not timed, as the overlay's opening is not), the same cut of the same area, the same
// encoder and Base64, and a bare web view (bench/capture/bare_receiver) that receives the same
// data URL through the same kind of delivery, a page function called with it. Prints one line of
// JSON on standard output:
//   {"rounds": [{"programMs", "withdrawMs", "cutMs", "encodeMs", "base64Ms", "sendMs",
//                "receiptMs", "floorMs", "floorCutMs", "floorEncodeMs", "floorBase64Ms",
//                "floorSendMs", "floorReceiptMs", "openCommandMs", "openPageMs", "pngBytes",
//                "urlLength", "png"}, ...]}
//   capture_bench [--rounds=N] [--width=W --height=H]   (area from the monitor's top-left)
//
// The bench borrows program command names, as bench/bridge does, since the admission check admits
// no others: "get_app_i18n_code" says main's page is ready and "check_valid_installed" that the
// picture has arrived; both are answered here. "capture" runs the program's own command.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "bare_receiver.hpp"
#include "capture/capture.hpp"
#include "capture/capture_windows.hpp"
#include "capture/data_url.hpp"
#include "main/commands/dispatcher.hpp"
#include "permissions.hpp"
#include "platform/png.hpp"
#include "platform/runtime.hpp"
#include "platform/screen_grab.hpp"

extern const platform::EmbeddedFile capture_bench_page_files[];
extern const std::size_t capture_bench_page_files_count;

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kReady = "get_app_i18n_code";
constexpr const char* kArrived = "check_valid_installed";
constexpr auto kWatchdog = std::chrono::minutes(4);
// Between rounds: the overlay of the next one is built once the last has settled.
constexpr auto kPause = std::chrono::milliseconds(300);
constexpr int kWarmUp = 2;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Options {
  int rounds = 15;
  int width = 1920;
  int height = 1080;
};

Options options_from(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    for (auto [prefix, field] : {std::pair<std::string_view, int*>{"--rounds=", &o.rounds},
                                 {"--width=", &o.width},
                                 {"--height=", &o.height}}) {
      if (!arg.starts_with(prefix)) continue;
      const long n = std::strtol(std::string(arg.substr(prefix.size())).c_str(), nullptr, 10);
      if (n > 0 && n <= 100000) *field = static_cast<int>(n);
    }
  }
  return o;
}

// The times at which named steps ended, from one start.
class Steps {
 public:
  void start() {
    start_ = Clock::now();
    at_.clear();
  }
  void mark(std::string_view step) { at_[std::string(step)] = Clock::now(); }
  // From the end of `from` ("" for the start) to the end of `to`.
  double between(const std::string& from, const std::string& to) const {
    const auto begin = from.empty() ? start_ : at_.at(from);
    return ms(at_.at(to) - begin);
  }

 private:
  Clock::time_point start_;
  std::map<std::string, Clock::time_point> at_;
};

class Bench {
 public:
  explicit Bench(Options o) : options_(o) {}

  bool handle(platform::App& app, const platform::InvocationPtr& invocation) {
    const auto arrived = Clock::now();
    const std::string& command = invocation->command();
    if (command == kReady) {
      invocation->resolve("null");
      receiver_ = std::make_unique<bench::BareReceiver>(options_.width + 20, 260,
                                                        [this, &app] { next_round(app); });
      return true;
    }
    if (command == "capture") {
      round_["openPageMs"] = ms(arrived - open_start_);
      run_program(app, invocation);
      return true;
    }
    if (command == kArrived) {
      invocation->resolve("null");
      program_.mark("receipt");
      const json page = json::parse(invocation->args_json(), nullptr, false);
      round_["urlLength"] = page.value("length", 0);
      round_["png"] = page.value("png", false);
      run_floor(app);
      return true;
    }
    return app::invoke_handler(app, invocation);
  }

 private:
  void next_round(platform::App& app) {
    std::thread([this, &app] {
      std::this_thread::sleep_for(kPause);
      app.run_on_main([this, &app] {
        round_ = json::object();
        open_start_ = Clock::now();
        app::screen_capture(app);
        round_["openCommandMs"] = ms(Clock::now() - open_start_);
      });
    }).detach();
  }

  // The program's own command, its steps marked.
  void run_program(platform::App& app, const platform::InvocationPtr& invocation) {
    const json args = json::parse(invocation->args_json(), nullptr, false);
    const json& a = args.value("area", json::object());
    const app::Area area{a.value("x", 0), a.value("y", 0), a.value("width", 0u),
                         a.value("height", 0u)};
    program_.start();
    app::capture(app, area, args.value("monitor", ""), app.screen_grab(),
                 [this](std::string_view step) { program_.mark(step); });
    invocation->resolve("null");
  }

  // The floor: the same picture's cut, encoder and Base64, and the bare view's receipt.
  void run_floor(platform::App& app) {
    platform::ScreenGrab* grab = app.screen_grab();
    const auto pictures = grab->take_pictures();
    floor_.start();
    const platform::GrabArea area{0, 0, static_cast<std::uint32_t>(options_.width),
                                  static_cast<std::uint32_t>(options_.height)};
    const auto rows = pictures.empty() ? std::nullopt : platform::cut(*pictures.front(), area);
    floor_.mark("cut");
    const std::string png = rows ? platform::encode_png(*rows).value_or("") : "";
    floor_.mark("encoded");
    std::string url = app::png_data_url(png);
    floor_.mark("url");
    round_["pngBytes"] = png.size();
    receiver_->deliver(std::move(url), [this, &app, grab](long length) {
      floor_.mark("receipt");
      grab->release();
      if (length <= 0) round_["error"] = "the bare view received nothing";
      finish_round(app);
    });
    floor_.mark("sent");
  }

  void finish_round(platform::App& app) {
    const auto& p = program_;
    const auto& f = floor_;
    round_["programMs"] = p.between("", "receipt");
    round_["withdrawMs"] = p.between("", "withdrawn");
    round_["cutMs"] = p.between("withdrawn", "cut");
    round_["encodeMs"] = p.between("cut", "encoded");
    round_["base64Ms"] = p.between("encoded", "url");
    round_["sendMs"] = p.between("url", "sent");
    round_["receiptMs"] = p.between("sent", "receipt");
    round_["floorMs"] = f.between("", "receipt");
    round_["floorCutMs"] = f.between("", "cut");
    round_["floorEncodeMs"] = f.between("cut", "encoded");
    round_["floorBase64Ms"] = f.between("encoded", "url");
    round_["floorSendMs"] = f.between("url", "sent");
    round_["floorReceiptMs"] = f.between("sent", "receipt");
    if (++done_ > kWarmUp) rounds_.push_back(round_);
    if (done_ < kWarmUp + options_.rounds) {
      next_round(app);
      return;
    }
    std::printf("%s\n", json{{"rounds", rounds_}}.dump().c_str());
    std::fflush(stdout);
    app.run_on_main([&app] { app.exit_now(0); });
  }

  Options options_;
  std::unique_ptr<bench::BareReceiver> receiver_;
  Clock::time_point open_start_;
  Steps program_;
  Steps floor_;
  json round_ = json::object();
  int done_ = 0;
  json rounds_ = json::array();
};

void start_watchdog(platform::App& app) {
  std::thread([&app] {
    std::this_thread::sleep_for(kWatchdog);
    std::fprintf(stderr, "capture_bench: the rounds did not finish\n");
    app.run_on_main([&app] { app.exit_now(1); });
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = options_from(argc, argv);
  platform::AppSetup setup;
  setup.assets = {capture_bench_page_files, capture_bench_page_files_count};
  // The program's own admission rows: the bench pages send only commands they allow.
  setup.permissions = config::permissions();
  const json area{{"x", 0}, {"y", 0}, {"width", options.width}, {"height", options.height}};
  setup.page_config_json =
      json{{"bench", {{"ready", kReady}, {"arrived", kArrived}, {"area", area}}}}.dump();
  // Main lies beside the grabbed area, so that it is never in the picture.
  platform::WindowOptions main;
  main.label = "main";
  main.url = "/index.html";
  main.width = 300;
  main.height = 200;
  main.x = options.width + 20;
  main.y = 20;
  setup.windows.push_back(main);
  Bench bench(options);
  setup.invoke_handler = [&bench](platform::App& app, const platform::InvocationPtr& invocation) {
    return bench.handle(app, invocation);
  };
  setup.setup = start_watchdog;
  int fake_argc = 1;
  return platform::run_application(std::move(setup), nullptr, &fake_argc, &argv);
}
