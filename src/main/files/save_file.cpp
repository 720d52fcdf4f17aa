// The save_file command, its dialog and its worker.
#include "main/files/save_file.hpp"

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>

#include "main/windows/error_dialog.hpp"
#include "platform/base64.hpp"
#include "platform/file_names.hpp"
#include "platform/threads.hpp"
#include "sentry_util/sentry_util.hpp"
#include "utils/file_writer.hpp"

namespace app {

namespace {

constexpr std::string_view kPrefix = "[save_file] ";

std::string message(std::string_view what, std::string_view detail) {
  return std::string(kPrefix) + std::string(what) + std::string(detail);
}

using Decoded = std::variant<std::string, platform::Base64Error>;
// The page's text never came in full (the page stopped sending it, or went away).
struct NotReceived {
  std::string reason;
};
using Received = std::variant<Decoded, NotReceived>;

void report_error(const std::string& text) {
  sentry_util::report_error_message(text);
}

bool start_detached(std::function<void()> work, std::string_view what) {
  try {
    platform::start_thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error& error) {
    report_error(message(what, error.what()));
    return false;
  }
}

// Waits for the page's text and decodes it on a thread of its own, while the user chooses the
// file; the text goes as soon as it is decoded, so the two are not held at once for longer than
// that.
std::optional<std::shared_future<Received>> start_decoding(platform::PendingTextPtr data) {
  auto promise = std::make_shared<std::promise<Received>>();
  std::shared_future<Received> decoded = promise->get_future().share();
  if (!start_detached(
          [promise, data = std::move(data)] {
            std::string reason;
            std::optional<std::string> text = data->take(&reason);
            if (!text) return promise->set_value(NotReceived{std::move(reason)});
            Decoded bytes = platform::decode_base64_strict(*text);
            std::string().swap(*text);
            promise->set_value(std::move(bytes));
          },
          "Failed to start the decoder: "))
    return std::nullopt;
  return decoded;
}

// The user chose where the file goes: a file that does not get there is also told to the user,
// once.
void tell_not_saved(platform::App& app) {
  app.run_on_main([&app] { show_file_not_saved(app); });
}

// Writes apart from the main thread, once the decoding is done: a large file takes a while.
void start_writer(platform::App& app, platform::SaveDialogAnswer answer,
                  std::shared_future<Received> decoded) {
  const bool started = start_detached(
      [&app, answer = std::move(answer), decoded = std::move(decoded)] {
        bool failed = false;
        const auto report = [&failed](const std::string& text) {
          report_error(text);
          failed = true;
        };
        const Received& received = decoded.get();
        if (const auto* missing = std::get_if<NotReceived>(&received))
          report(message("Failed to receive the data: ", missing->reason));
        else
          write_saved_file(answer, std::get<Decoded>(received), report);
        if (failed) tell_not_saved(app);
      },
      "Failed to start the writer: ");
  if (!started) tell_not_saved(app);
}

}  // namespace

void save_file_worker(const platform::SaveDialogAnswer& answer, std::string_view data,
                      const std::function<void(const std::string&)>& report) {
  if (!answer.path && answer.not_a_path.empty()) return;  // cancelled
  write_saved_file(answer, platform::decode_base64_strict(data), report);
}

void write_saved_file(const platform::SaveDialogAnswer& answer,
                      const std::variant<std::string, platform::Base64Error>& decoded,
                      const std::function<void(const std::string&)>& report) {
  if (!answer.path && answer.not_a_path.empty()) return;  // cancelled
  if (const auto* error = std::get_if<platform::Base64Error>(&decoded)) {
    report(message("Failed to decode base64: ", error->description));
    return;
  }
  std::string path;
  if (answer.path)
    path = *answer.path;
  else
    report(message("Failed path_buf unwrap error ", answer.not_a_path));
  auto written = utils::write_file_safely(path, std::get<std::string>(decoded));
  if (auto* failure = std::get_if<utils::WriteFailure>(&written)) {
    const bool create = failure->stage == utils::WriteStage::Create;
    report(
        message(create ? "Failed to create file: " : "Failed to write to file: ", failure->text));
  }
}

void save_file(platform::App& app, std::string_view filename, platform::PendingTextPtr data) {
  platform::SaveDialogRequest request{platform::suggested_file_name(filename)};
  auto decoded = start_decoding(std::move(data));
  if (!decoded) return;
  // After the command has returned: the page's answer never waits for the dialog.
  app.run_on_main([&app, request = std::move(request), decoded = std::move(*decoded)] {
    app.show_save_dialog(request, [&app, decoded](platform::SaveDialogAnswer answer) {
      if (answer.path || !answer.not_a_path.empty()) start_writer(app, std::move(answer), decoded);
    });
  });
}

}  // namespace app
