#include "main/startup/startup.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.hpp"
#include "context.hpp"
#include "main/commands/dispatcher.hpp"
#include "main/endpoints.hpp"
#include "main/startup/env_file.hpp"
#include "main/startup/framework_faults.hpp"
#include "main/startup/handlers.hpp"
#include "main/update/download_pace.hpp"
#include "main/update/install_location.hpp"
#include "main/update/self_check.hpp"
#include "main/windows/deep_links.hpp"
#include "main/windows/error_dialog.hpp"
#include "menu/app_menu.hpp"
#include "permissions.hpp"
#include "platform/clipboard.hpp"
#include "platform/curl_ready.hpp"
#include "platform/dialogs.hpp"
#include "platform/engine_environment.hpp"
#include "platform/engine_signals.hpp"
#include "platform/exit_signals.hpp"
#include "platform/http_service.hpp"
#include "platform/key_hook.hpp"
#include "platform/message_dialog.hpp"
#include "platform/os_info.hpp"
#include "platform/path_service.hpp"
#include "platform/restart_in_place.hpp"
#include "platform/runtime.hpp"
#include "platform/services.hpp"
#include "platform/shell_service.hpp"
#include "platform/store.hpp"
#include "platform/threads.hpp"
#include "platform/update_services.hpp"
#include "platform/updater.hpp"
#include "sentry_util/sentry_util.hpp"
#include "utils/locale.hpp"
#include "utils/program_files.hpp"
#include "utils/store.hpp"
#include "utils/trace_lines.hpp"
#include "window_labels.hpp"
#if TAROVA_TEST_COMMANDS
#include "main/commands/test_commands.hpp"
#endif

namespace app {

namespace {

constexpr std::size_t kContextStack = 8u * 1024u * 1024u;
constexpr const char* kInstanceDoesNotAnswer =
    "the running instance does not answer: end it, then start the program again\n";
constexpr auto kWaitForEndingInstance = std::chrono::seconds(10);
constexpr const char* kInstanceDoesNotEnd =
    "the running instance is still ending after 10 s: wait for it, then start the program again\n";
// The role of the dialog that says the same to a user without a terminal.
constexpr const char* kNotHandedOverRole = "launch-not-taken";
// How long the exit lets crash reports already made go on their way: enough for a tunnel that
// answers, short enough that one that does not never holds up the exit for long.
constexpr auto kReportsAtExit = std::chrono::seconds(2);

// Milliseconds since the epoch: the clock the start-up benchmark and the pages' own timings share.
double wall_clock_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

void print_line(const std::string& line) {
  // With no console attached the lines go nowhere; that must never fail start-up.
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Printed, and once crash reporting has started also reported, before the process ends.
[[noreturn]] void fatal(const std::string& message) {
  sentry_util::fatal_start_failure(message);
}

config::ApplicationContext build_context_thread() {
  return config::build_context();
}

// The context is built on a thread with a large stack, which start-up waits for.
config::ApplicationContext build_context_on_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  config::ApplicationContext context;
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* out) -> void* {
        platform::AlternateSignalStack signal_stack;
        pthread_setname_np(pthread_self(), "app-context");
        *static_cast<config::ApplicationContext*>(out) = build_context_thread();
        return nullptr;
      },
      &context);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return context;
}

std::string page_config(const config::ApplicationContext& context) {
  nlohmann::json config{{"osFamily", platform::os_family()},
                        {"updateServer", get_update_server()},
                        {"version", context.identity.version},
                        {"name", context.identity.product_name}};
  return config.dump();
}

std::shared_ptr<platform::updater::Updater> make_updater(const config::ApplicationContext& context,
                                                         const InstallLocation& location) {
  platform::updater::UpdaterSettings settings;
  if (auto service = platform::read_updater_service_settings(context.service_settings_json)) {
    settings.endpoints = std::move(service->endpoints);
    settings.pubkey = std::move(service->pubkey);
  }
  settings.current_version = context.identity.version;
  settings.user_agent = context.identity.package_name + "/" + context.identity.version;
  if (auto target = platform::updater::host_target()) settings.target = *target;
  settings.install_prefix = location.prefix.value_or(std::filesystem::path());
  settings.allow_http = platform::update_host_allows_http(build_settings::kUpdateHost);
  settings.extra_ca_file = build_settings::kExtraCaFile;
  settings.version_check = installed_version_check();
  settings.download_pace = download_pace();
  settings.report = [](std::string_view why) {
    std::fprintf(stderr, "=> %.*s\n", static_cast<int>(why.size()), why.data());
    sentry_util::report_error_message(why);
  };
  return platform::updater::make_updater(std::move(settings));
}

platform::ProcessHooks process_hooks(const InstallLocation& location) {
  platform::ProcessHooks hooks;
  hooks.executable = [stable = location.stable_executable] {
    return stable.value_or(std::filesystem::path("/proc/self/exe"));
  };
  hooks.exec = platform::exec_program;
  return hooks;
}

// Versions an update replaced, and what an interrupted install left, go at the next start.
void remove_replaced_versions(const InstallLocation& location) {
  if (!location.prefix) return;
  if (auto removed = platform::updater::remove_stale_versions(*location.prefix); !removed)
    std::fprintf(stderr, "=> stale versions: %s\n", removed.failure().message().c_str());
}

void start_crash_reporting() {
  sentry_util::CrashReportingOptions options;
  options.tunnel_url = sentry_util::tunnel_url_for(get_update_server());
  options.release = "tarova-didi@" + std::string(build_settings::kVersion);
  options.environment = "real";
  options.data_dir = utils::data_dir();
  const auto prefix = find_install_location().prefix;
  options.private_folders =
      sentry_util::private_folders_of_this_user(prefix ? prefix->string() : "");
  options.extra_ca_file = build_settings::kExtraCaFile;
  if (!sentry_util::start_crash_reporting(options)) fatal("unable to create the HTTP client");
}

// Test builds: with TAROVA_TEST_SHOW_WINDOWS=1 every configured window is shown at start, so that
// the e2e tests can read from the X server what each one tells the window manager once shown (the
// toolkit announces some of it only then). Other builds never read the variable.
void show_configured_windows_for_tests(platform::App& app, const std::vector<std::string>& labels) {
  if (!build_settings::kTraceCalls) return;
  const char* asked = std::getenv("TAROVA_TEST_SHOW_WINDOWS");
  if (asked == nullptr || std::string_view(asked) != "1") return;
  for (const auto& label : labels)
    if (auto window = app.get_window(label)) window->show();
}

// Ending quietly would leave the user with nothing on screen and no clue why. A launch from the
// desktop or a link has no terminal for standard error, so where there is a display a dialog in
// the user's language says it too; the launch ends once the user has closed it.
int tell_not_handed_over(const config::ApplicationContext& context) {
  const nlohmann::json table =
      utils::load_i18n_table_from(platform::resource_dir(), platform::system_locale());
  platform::show_message_dialog({context.identity.product_name,
                                 utils::i18n_text(table, "desktop", "DESKTOP_LAUNCH_NOT_TAKEN"),
                                 kNotHandedOverRole});
  return 1;
}

int complain(const char* line, const config::ApplicationContext& context) {
  std::fputs(line, stderr);
  std::fflush(stderr);
  return tell_not_handed_over(context);
}

// A launch that the running instance does not take is said at once, with what it was.
void complain_refused(const platform::SecondLaunch& launch) {
  const std::string what = platform::hand_over_refusal(launch).value_or(
      "its command line of " + std::to_string(launch.args.size()) + " arguments");
  std::fprintf(stderr, "the running instance did not take this launch: %s\n", what.c_str());
  std::fflush(stderr);
}

// The running instance, or none once the launch has ended here: handed over to the running one,
// or refused by it (`refused` set, and said). An instance that is ending lets go of hand-overs,
// and the launch waits for its lock; a Secondary instance comes back only when the running one
// does not answer.
std::unique_ptr<platform::SingleInstance> acquire_instance(std::string_view identifier,
                                                           const platform::SecondLaunch& launch,
                                                           bool& refused) {
  using Clock = std::chrono::steady_clock;
  const auto give_up = Clock::now() + kWaitForEndingInstance;
  platform::SingleInstanceOptions options;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - Clock::now());
    options.wait_for_instance_ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    auto instance = platform::SingleInstance::acquire(identifier, options);
    if (instance->role() != platform::InstanceRole::Secondary) return instance;
    const auto result = instance->send(launch);
    if (result == platform::HandOverResult::Received) return nullptr;
    refused = result == platform::HandOverResult::TooLarge ||
              result == platform::HandOverResult::Rejected;
    if (refused) {
      complain_refused(launch);
      return nullptr;
    }
    if (result == platform::HandOverResult::NoAnswer || Clock::now() >= give_up) return instance;
  }
}

}  // namespace

int run_app(int argc, char** argv) {
  // Before anything starts: the updater asks a staged version so, and no instance may see it.
  if (is_self_check(argc, argv)) return answer_self_check();
  // Before anything opens a display connection: the gesture's key listener has its own.
  platform::prepare_display_threads();
  // After a restart in place the replaced image's web processes are still children of this one.
  platform::reap_inherited_children();
  std::signal(SIGPIPE, SIG_IGN);
  platform::restrict_engine_inspector(build_settings::kEngineInspector);
  platform::choose_engine_renderer();
  load_env_file();
  platform::curl_ready();
  start_crash_reporting();

  print_line("=> web_server: " + web_server_url());
  print_line("=> update_server: " + get_update_server());
  print_line("=> locale: " + platform::system_locale());

  config::ApplicationContext context = build_context_on_thread();
  const std::string data_dir = utils::data_dir();

  // Single instance: a second launch hands its command line to the running one and ends.
  bool refused = false;
  auto instance = acquire_instance(context.identity.identifier,
                                   platform::SingleInstance::describe_launch(argc, argv), refused);
  if (!instance) return refused ? tell_not_handed_over(context) : 0;
  if (instance->role() == platform::InstanceRole::Blocked)
    return complain(kInstanceDoesNotEnd, context);
  if (instance->role() == platform::InstanceRole::Secondary)
    return complain(kInstanceDoesNotAnswer, context);
  // The first launch's own deep link is kept for the main window's first page.
  std::vector<std::string> own_args(argv + std::min(argc, 1), argv + argc);
  deep_link_store().record_from_args(own_args, deep_link_schemes());

  const InstallLocation location = find_install_location();
  set_install_location(location);

  platform::AppSetup setup;
  setup.assets = {context.assets.files, context.assets.count};
  setup.page_config_json = page_config(context);
  setup.window_icon_png = utils::program_icon("icons/32x32.png");
  setup.tray_icon_png = utils::program_icon(context.tray.icon_path);
  setup.tray = {context.identity.package_name, context.identity.product_name,
                context.tray.menu_on_left_click, labels::kMain};
  setup.save_name_prefix = std::string(config::kSaveNamePrefix);
  setup.service_scripts = {"services/clipboard_manager.js",
                           "services/deep_link.js",
                           "services/dialog.js",
                           "services/http.js",
                           "services/os.js",
                           "services/process.js",
                           "services/shell.js",
                           "services/store.js",
                           "services/updater.js"};

  auto& services = setup.services;
  services.emplace_back("single-instance", platform::unavailable_service("single-instance"));
  platform::process_stores().set_file_name(std::string(utils::kStoreFileName));
  platform::process_stores().set_report(
      [](const std::string& what) { sentry_util::report_error_message(what); });
  services.emplace_back("store", platform::make_store_service(data_dir));
  services.emplace_back("shell", platform::make_shell_service());
  services.emplace_back("os", platform::make_os_service());
  services.emplace_back("updater", platform::make_updater_service(make_updater(context, location)));
  services.emplace_back("process", platform::make_process_service(process_hooks(location)));
  // Before the theme service: the saved choice fixes every configured window's initial theme.
  auto initial = platform::initial_window_theme(platform::saved_theme_choice(data_dir));
  for (auto& window : context.windows) window.theme = initial;
  services.emplace_back("theme", platform::make_theme_service(data_dir));
  services.emplace_back("http",
                        platform::make_http_service(platform::http_scope_of(config::permissions()),
                                                    {build_settings::kExtraCaFile}));
  services.emplace_back("dialog", platform::make_dialog_service());
  services.emplace_back("clipboard-manager", platform::unavailable_service("clipboard-manager"));
  services.emplace_back("deep-link", make_deep_link_service());
  // Not one of the page-side services: "plugin:path|..." reaches it by name through dispatch.
  services.emplace_back("path",
                        platform::make_path_service(platform::system_path_environment(data_dir)));

  if (build_settings::kTraceCalls) {
    setup.on_call = [](const platform::Caller& caller, const std::string& command, bool admitted) {
      utils::trace::write(utils::trace::call_line(caller.label, caller.origin, command, admitted));
    };
    setup.on_native_event = [](std::string_view event) {
      utils::trace::write(utils::trace::native_listener_line(event));
    };
    setup.on_load_failure = [](const std::string& label, const std::string& failed_url) {
      utils::trace::write(utils::trace::load_failure_line(label, failed_url));
    };
    setup.on_window_step = [](const std::string& label, std::string_view step) {
      utils::trace::write(utils::trace::step_line(label, step, wall_clock_ms()));
    };
    setup.on_page_menu = [](platform::App& app, const std::string& label) {
      if (auto window = app.get_window(label)) menu::trace_menu(*window);
    };
  }
  setup.permissions = config::permissions();
  setup.page_console_to_stdout = build_settings::kPageConsoleToStdout;
  setup.invoke_handler = invoke_handler;
  setup.following_texts = following_texts();
  setup.kept_events = kept_events();
  setup.max_event_payload = event_payload_bound();
  setup.on_event_refused = report_refused_event;
  setup.on_script_failure = report_script_failure;
  setup.on_start_failure = [](std::string_view why) { fatal(std::string(why)); };
  setup.on_download_not_saved = [](platform::App& app, const std::string&) {
    show_file_not_saved(app);
  };
#if TAROVA_TEST_COMMANDS
  setup.invoke_handler = [](platform::App& app, const platform::InvocationPtr& invocation) {
    return invoke_test_command(app, invocation) || invoke_handler(app, invocation);
  };
#endif
  std::vector<std::string> configured;
  for (const auto& window : context.windows) configured.push_back(window.label);
  GlobalKeyTask key_task;
  setup.setup = [&instance, &location, &key_task, configured](platform::App& app) {
    if (instance->role() == platform::InstanceRole::Primary)
      instance->listen(
          [&app](platform::SecondLaunch launch) { handle_second_launch(app, launch); });
    // The engine's handlers would otherwise come above ours at some later point of the run; now
    // they are there, and set to run on the threads' signal stacks.
    platform::install_engine_signal_handlers();
    sentry_util::let_handlers_above_use_signal_stacks();
    setup_app(app, GlobalKeys{platform::run_key_hook, platform::make_system_clipboard()}, key_task);
    // A session logout ends the program without asking: the exit window would only hold up
    // the logout until the session kills the process.
    platform::end_on_session_signals(app, on_run_event);
    show_configured_windows_for_tests(app, configured);
    remove_replaced_versions(location);
    // A fatal signal of an earlier run is reported now, off the main thread.
    sentry_util::send_pending_signal_report();
  };
  setup.on_window_event = on_window_event;
  for (const auto& window : context.windows)
    setup.windows.push_back(config::window_options(window));

  // Once the exit is decided, a new launch must not hand over to an instance that is going away:
  // it waits for this one to end and starts afresh.
  auto run_events = [&instance](platform::App& app, platform::RunEvent& event) {
    if (event.kind == platform::RunEventKind::Exit) instance->stop_taking_launches();
    on_run_event(app, event);
  };
  const int code = platform::run_application(std::move(setup), run_events, &argc, &argv);
  key_task.stop();
  return code;
}

// The threads the program starts and does not wait for may still be inside a library when the
// loop ends: a report being posted through curl and OpenSSL, a page's HTTP request or an update
// download, a window-building thread leaving its wait on the main loop, the gesture's clipboard
// clearing, a file being saved. exit() would run the static destructors of those libraries (and
// of our own process-wide objects, the application among them) while such a thread still uses
// them, and that thread then crashes the ending process. Nothing those destructors do is needed
// once the process ends, so it ends without them: the program's own shutdown (run_app's key
// listener joined, the single-instance lock let go) is done by now, and what remains to keep is
// done here.
void end_process(int code) {
  platform::process_stores().save_changed_stores();
  sentry_util::wait_for_reports(kReportsAtExit);
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace app
