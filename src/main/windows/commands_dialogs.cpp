// The account menu and the error dialog: each command fills the dialog's page first, then shows the
// window centred over the main window once the page has the data.
#include <chrono>

#include "events/event_forms.hpp"
#include "main/commands/commands.hpp"
#include "main/endpoints.hpp"
#include "main/website/website_windows.hpp"
#include "main/windows/dialog_windows.hpp"
#include "main/windows/error_dialog.hpp"
#include "utils/locale.hpp"
#include "webview_window/webview_window.hpp"
#include "window_labels.hpp"

namespace app {

namespace ev = events;

namespace {

// Longer than a hidden page takes to load and start listening on a busy machine; a page that
// failed to load does not keep its window away for good.
constexpr std::chrono::milliseconds kPageTakesDataWithin{10000};

}  // namespace

void fill_and_show(platform::App& app, std::string_view label, std::string_view event,
                   const std::string& payload) {
  if (!get_window(app, label)) return;
  app.emit_to_then(label, event, payload, kPageTakesDataWithin,
                   [&app, label = std::string(label)] { show_window_centered(app, label); });
}

void hide_account_menu(platform::App& app) {
  hide_window(app, labels::kAccount);
}

CommandResult cmd_gnb_account_open(platform::App& app, const CommandArgs& args) {
  const auto& a = std::get<GnbAccountOpenArgs>(args);
  fill_and_show(app, labels::kAccount, ev::kAccountData,
                ev::write_payload(
                    ev::AccountDataEvent{web_server_url(), a.name, a.email, a.theme, a.is_new}));
  return CommandResult::value("null");
}

CommandResult cmd_error_open(platform::App& app, const CommandArgs& args) {
  const auto& a = std::get<ErrorOpenArgs>(args);
  fill_and_show(app, labels::kError, ev::kErrorData,
                ev::write_payload(ev::ErrorDataEvent{a.title, a.button_label, a.body}));
  return CommandResult::value("null");
}

void show_file_not_saved(platform::App& app) {
  const nlohmann::json table = utils::load_i18n_table(app);
  fill_and_show(app, labels::kError, ev::kErrorData,
                ev::write_payload(
                    ev::ErrorDataEvent{utils::i18n_text(table, "desktop", "DESKTOP_FILE_NOT_SAVED"),
                                       utils::i18n_text(table, "common", "OK"), ""}));
}

void show_capture_not_sent(platform::App& app) {
  const nlohmann::json table = utils::load_i18n_table(app);
  fill_and_show(app, labels::kError, ev::kErrorData,
                ev::write_payload(ev::ErrorDataEvent{
                    utils::i18n_text(table, "desktop", "DESKTOP_CAPTURE_TRANSLATE"),
                    utils::i18n_text(table, "common", "OK"),
                    utils::i18n_text(table, "common", "UPLOAD_FAILED")}));
}

std::vector<platform::KeptEvent> kept_events() {
  return {{std::string(labels::kAccount), std::string(ev::kAccountData)},
          {std::string(labels::kError), std::string(ev::kErrorData)},
          {std::string(labels::kWebsiteLanguage), std::string(ev::kWebsiteLanguageData)}};
}

}  // namespace app
