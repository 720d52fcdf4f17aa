// The save_file command, its dialog and its worker.
#include "save_file.hpp"

#include <memory>
#include <system_error>
#include <thread>

#include "platform/core/base64.hpp"
#include "platform/core/file_names.hpp"
#include "platform/threads.hpp"
#include "sentry_util/sentry_util.hpp"
#include "utils/file_writer.hpp"

namespace app {

namespace {

constexpr std::string_view kPrefix = "[save_file] ";

std::string message(std::string_view what, std::string_view detail) {
  return std::string(kPrefix) + std::string(what) + std::string(detail);
}

// Runs the worker apart from the main thread: decoding and writing a large file takes a while.
void start_worker(platform::SaveDialogAnswer answer, std::shared_ptr<const std::string> data) {
  // The thread is detached and outlives this call, so the closure owns the answer and a share of
  // the text instead of referring to them.
  auto work = [answer = std::move(answer), data = std::move(data)] {
    save_file_worker(answer, *data,
                     [](const std::string& text) { sentry_util::report_error_message(text); });
  };
  // Starting a thread throws when the system has none to give; the save is then reported as failed
  // and nothing is written.
  try {
    platform::start_thread(std::move(work)).detach();
  } catch (const std::system_error& error) {
    sentry_util::report_error_message(message("Failed to start the writer: ", error.what()));
  }
}

}  // namespace

void save_file_worker(const platform::SaveDialogAnswer& answer, std::string_view data,
                      const std::function<void(const std::string&)>& report) {
  if (!answer.path && answer.not_a_path.empty()) return;  // cancelled
  // Decoded before the path is looked at, so text that is not valid base64 ends here and no file
  // is touched.
  auto decoded = platform::decode_base64_strict(data);
  if (auto* error = std::get_if<platform::Base64Error>(&decoded)) {
    report(message("Failed to decode base64: ", error->description));
    return;
  }
  std::string path;
  if (answer.path)
    path = *answer.path;
  else
    report(message("Failed path_buf unwrap error ", answer.not_a_path));
  auto written = utils::write_file_safely(path, std::get<std::string>(decoded));
  // The stage in the failure tells apart a file that could not be created from one that broke off
  // while being written.
  if (auto* failure = std::get_if<utils::WriteFailure>(&written)) {
    const bool create = failure->stage == utils::WriteStage::Create;
    report(
        message(create ? "Failed to create file: " : "Failed to write to file: ", failure->text));
  }
}

// The cap is held against the base64 text as it came, not the decoded bytes, and a text of exactly
// the cap passes. True says only that the dialog was queued; a cancelled dialog or a failed write
// does not show in the result.
bool save_file(platform::App& app, std::string_view filename, std::string data, std::size_t cap) {
  if (data.size() > cap) return false;
  platform::SaveDialogRequest request{platform::suggested_file_name(filename)};
  // Shared, so that the queued task, the dialog's callback and the worker hold one text, which may
  // be large, without copying it.
  auto text = std::make_shared<const std::string>(std::move(data));
  // After the command has returned: the page's answer never waits for the dialog.
  app.run_on_main([&app, request = std::move(request), text = std::move(text)] {
    app.show_save_dialog(request, [text](platform::SaveDialogAnswer answer) {
      if (answer.path || !answer.not_a_path.empty()) start_worker(std::move(answer), text);
    });
  });
  return true;
}

}  // namespace app
