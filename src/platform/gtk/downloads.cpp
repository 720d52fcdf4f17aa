// Downloads of every web view. Left to itself the engine saves an attachment into the home folder
// without asking, and fails a second download of a name that exists by deleting that file. Here a
// download is kept only for the grant's own documents, where the user chooses in the save dialog;
// the engine writes a file of its own beside the chosen one, which takes the chosen name only once
// it is complete. Every other download is cancelled before anything is written.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "gtk/backend.hpp"
#include "platform/file_beside.hpp"
#include "platform/file_names.hpp"

namespace platform::gtk {

namespace {

namespace fs = std::filesystem;

constexpr const char* kStateKey = "tarova-download";

// A kept download, from its start to its end; it lives as long as the download does.
struct DownloadState {
  std::string label;  // of the window that started it, which may be gone before it ends
  fs::path target;    // the file the user chose; empty until then
  fs::path written;   // the engine's file beside it
  bool failed = false;
  bool cancelled = false;  // by the user, or for want of a file to write
  bool ended = false;
};

DownloadState* state_of(WebKitDownload* download) {
  return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

void trace(const char* what, const std::string& label, const std::string& detail) {
  std::fprintf(stderr, "=> download in %s %s: %s\n", label.c_str(), what, detail.c_str());
}

// Until a destination is set, the engine writes nothing: the refusal's handler keeps it from
// choosing one of its own should the cancel come too late.
gboolean refuse_destination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

// The user's answer: a file of their choosing, after the dialog's own question whether to
// replace one that exists. The engine gets a new file beside it, never the chosen name itself.
void place_download(const Owned<WebKitDownload>& download, const SaveDialogAnswer& answer) {
  DownloadState* state = state_of(download.get());
  // Ended while the dialog was open (the connection broke, say): there is nothing to save.
  if (!state || state->ended) return;
  if (!answer.path) {
    webkit_download_cancel(download.get());
    return;
  }
  const fs::path target(*answer.path);
  auto beside =
      create_file_beside(target, replacement_mode_of(target), g_app->setup().save_name_prefix);
  if (!beside) {
    trace("not saved", state->label, "no new file can be made in the folder");
    g_app->download_not_saved(state->label);
    webkit_download_cancel(download.get());
    return;
  }
  ::close(beside->fd);
  state->target = target;
  state->written = beside->path;
  // The file beside is the program's own, made empty just now: the engine may write over it.
  webkit_download_set_allow_overwrite(download.get(), TRUE);
  webkit_download_set_destination(download.get(), beside->path.c_str());
}

gboolean ask_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  SaveDialogRequest request{suggested_file_name(suggested ? suggested : "")};
  // Decided later: the engine waits for the destination or the cancel.
  gtk::show_save_dialog(request, [download = retain(download)](SaveDialogAnswer answer) {
    place_download(download, answer);
  });
  return TRUE;
}

void note_failure(WebKitDownload* download, GError* error, gpointer) {
  DownloadState* state = state_of(download);
  if (!state) return;
  state->failed = true;
  state->cancelled =
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
}

// A complete file takes the chosen name; a failed or cancelled one goes, and the chosen file, if
// there was one, stays as it was.
void finish_download(WebKitDownload* download, gpointer) {
  DownloadState* state = state_of(download);
  if (!state) return;
  state->ended = true;
  if (state->failed) {
    if (!state->written.empty()) ::unlink(state->written.c_str());
    trace(state->cancelled ? "cancelled" : "failed", state->label,
          state->target.empty() ? "no file chosen" : "the chosen file is as it was");
    if (!state->cancelled && !state->target.empty()) g_app->download_not_saved(state->label);
    return;
  }
  if (state->written.empty()) return;  // the engine chose no file of ours: nothing to move
  if (const int error = replace_with(state->written, state->target)) {
    trace("not saved", state->label, std::strerror(error));
    g_app->download_not_saved(state->label);
  }
}

}  // namespace

void GtkApp::download_not_saved(const std::string& label) {
  if (setup_.on_download_not_saved) setup_.on_download_not_saved(*this, label);
}

void GtkApp::watch_downloads() {
  g_signal_connect(context_, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     g_app->start_download(download);
                   }),
                   nullptr);
}

void GtkApp::start_download(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  const WindowRec* rec = view ? find_view(view) : nullptr;
  // Asked for the window's document, not a frame's: a frame has no more say than its page.
  const std::string origin = rec ? rec->committed_origin : "";
  const Caller page{rec ? rec->label : "", origin, 0, {}, origin};
  if (!rec || !admission_.download(page)) {
    trace("refused", page.label,
          page.origin.empty() ? "a document without an origin" : page.origin);
    g_signal_connect(download, "decide-destination", G_CALLBACK(refuse_destination), nullptr);
    webkit_download_cancel(download);
    return;
  }
  g_object_set_data_full(G_OBJECT(download), kStateKey, new DownloadState{rec->label},
                         [](gpointer data) { delete static_cast<DownloadState*>(data); });
  g_signal_connect(download, "failed", G_CALLBACK(note_failure), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(finish_download), nullptr);
  g_signal_connect(download, "decide-destination", G_CALLBACK(ask_destination), nullptr);
}

}  // namespace platform::gtk
