// The program side of the capture benchmark: the real framework and the program's capture
// command, with a bench page in "main" and in the capture window. Each round opens the overlay;
// its page sends `capture` with a full-HD area at once; the time runs from the command's arrival
// to the moment the page in "main" reports that the data URL has arrived. Beside it, in the same
// round, the bare floor: XGetImage of the same area on a connection of its own, the same PNG
// encoder and Base64. Prints one line of JSON on standard output:
//   {"rounds": [{"programMs", "commandMs", "bareMs", "bareGrabMs", "barePngMs", "bareBase64Ms",
//                "pngBytes", "urlLength"}, ...]}
//   capture_bench [--rounds=N] [--width=W --height=H]   (area from the monitor's top-left)
//
// The bench borrows program command names, as bench/bridge does, since the admission check admits
// no others: "get_app_i18n_code" says main's page is ready and "check_valid_installed" that the
// picture has arrived; both are answered here. "capture" goes to the program's dispatcher.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "capture/capture_windows.hpp"
#include "capture/data_url.hpp"
#include "main/dispatcher.hpp"
#include "permissions.hpp"
#include "platform/pixel_rows.hpp"
#include "platform/png.hpp"
#include "platform/runtime.hpp"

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

// XGetImage, then the program's own encoder (with its row conversion) and Base64, timed step by
// step.
json bare_round(Display* display, const Options& o) {
  const auto start = Clock::now();
  XImage* image =
      XGetImage(display, DefaultRootWindow(display), 0, 0, o.width, o.height, AllPlanes, ZPixmap);
  if (!image) return json{{"error", "XGetImage failed"}};
  Visual* visual = DefaultVisual(display, DefaultScreen(display));
  const platform::PixelRows rows{
      reinterpret_cast<const std::uint8_t*>(image->data),
      static_cast<std::size_t>(image->bytes_per_line),
      static_cast<std::uint32_t>(o.width),
      static_cast<std::uint32_t>(o.height),
      {image->bits_per_pixel, image->byte_order == MSBFirst,
       static_cast<std::uint32_t>(visual->red_mask), static_cast<std::uint32_t>(visual->green_mask),
       static_cast<std::uint32_t>(visual->blue_mask)}};
  const auto grabbed = Clock::now();
  const auto png = platform::encode_png(rows).value_or("");
  XDestroyImage(image);
  const auto encoded = Clock::now();
  const std::string url = app::png_data_url_json(png);
  const auto done = Clock::now();
  return {{"bareMs", ms(done - start)},
          {"bareGrabMs", ms(grabbed - start)},
          {"barePngMs", ms(encoded - grabbed)},
          {"bareBase64Ms", ms(done - encoded)},
          {"pngBytes", png.size()}};
}

class Bench {
 public:
  explicit Bench(Options o) : options_(o) {}

  bool handle(platform::App& app, const platform::InvocationPtr& invocation) {
    const auto arrived = Clock::now();
    const std::string& command = invocation->command();
    if (command == kReady) {
      invocation->resolve("null");
      display_ = XOpenDisplay(nullptr);
      next_round(app);
      return true;
    }
    if (command == "capture") {
      command_start_ = arrived;
      const bool handled = app::invoke_handler(app, invocation);
      command_end_ = Clock::now();
      return handled;
    }
    if (command == kArrived) {
      invocation->resolve("null");
      finish_round(app, arrived, invocation->args_json());
      return true;
    }
    return app::invoke_handler(app, invocation);
  }

 private:
  void next_round(platform::App& app) {
    std::thread([&app] {
      std::this_thread::sleep_for(kPause);
      app.run_on_main([&app] { app::screen_capture(app); });
    }).detach();
  }

  void finish_round(platform::App& app, Clock::time_point arrived, const std::string& args) {
    const json page = json::parse(args, nullptr, false);
    json round = bare_round(display_, options_);
    round["programMs"] = ms(arrived - command_start_);
    round["commandMs"] = ms(command_end_ - command_start_);
    round["urlLength"] = page.value("length", 0);
    round["png"] = page.value("png", false);
    if (++done_ > kWarmUp) rounds_.push_back(std::move(round));
    if (done_ < kWarmUp + options_.rounds) {
      next_round(app);
      return;
    }
    std::printf("%s\n", json{{"rounds", rounds_}}.dump().c_str());
    std::fflush(stdout);
    app.run_on_main([&app] { app.exit_now(0); });
  }

  Options options_;
  Display* display_ = nullptr;
  Clock::time_point command_start_, command_end_;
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
