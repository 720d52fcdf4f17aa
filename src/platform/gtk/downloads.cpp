// Downloads of every web view. Left to itself the engine saves an attachment into the home folder
// without asking, and fails a second download of a name that exists by deleting that file. Here a
// download is kept only for the grant's own documents, where the user chooses in the save dialog;
// the engine writes a file of its own beside the chosen one, which takes the chosen name only once
// it is complete. Every other download is cancelled before anything is written.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "gtk/backend.hpp"
#include "platform/core/file_beside.hpp"
#include "platform/core/file_names.hpp"

namespace platform::gtk {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPlaceKey = "tarova-download-place";

// Where a kept download goes, from the user's answer to its end.
struct DownloadPlace {
  fs::path target;   // the file the user chose
  fs::path written;  // the engine's file beside it
  bool failed = false;
};

DownloadPlace* place_of(WebKitDownload* download) {
  return static_cast<DownloadPlace*>(g_object_get_data(G_OBJECT(download), kPlaceKey));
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
void place_download(const Owned<WebKitDownload>& download, const std::string& label,
                    const SaveDialogAnswer& answer) {
  if (!answer.path) {
    webkit_download_cancel(download.get());
    return;
  }
  const fs::path target(*answer.path);
  auto beside = create_file_beside(target, replacement_mode_of(target));
  if (!beside) {
    trace("not saved", label, std::string("no new file in the folder: ") + std::strerror(errno));
    webkit_download_cancel(download.get());
    return;
  }
  ::close(beside->fd);
  auto* place = new DownloadPlace{target, beside->path};
  g_object_set_data_full(G_OBJECT(download.get()), kPlaceKey, place,
                         [](gpointer data) { delete static_cast<DownloadPlace*>(data); });
  // The file beside is the program's own, made empty just now: the engine may write over it.
  webkit_download_set_allow_overwrite(download.get(), TRUE);
  webkit_download_set_destination(download.get(), beside->path.c_str());
}

void note_failure(WebKitDownload* download, GError*, gpointer) {
  if (DownloadPlace* place = place_of(download)) place->failed = true;
}

// A complete file takes the chosen name; a failed or cancelled one goes, and the chosen file, if
// there was one, stays as it was.
void finish_download(WebKitDownload* download, gpointer label_data) {
  DownloadPlace* place = place_of(download);
  if (!place) return;
  const std::string label = static_cast<const char*>(label_data);
  if (place->failed) {
    ::unlink(place->written.c_str());
    trace("failed", label, "the chosen file is as it was");
    return;
  }
  if (const int error = replace_with(place->written, place->target))
    trace("not saved", label, std::strerror(error));
}

}  // namespace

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
  const Caller page{rec ? rec->label : "", rec ? rec->committed_origin : ""};
  if (!rec || !admission_.download(page)) {
    trace("refused", page.label, page.origin.empty() ? "a document without an origin" : page.origin);
    g_signal_connect(download, "decide-destination", G_CALLBACK(refuse_destination), nullptr);
    webkit_download_cancel(download);
    return;
  }
  // The label outlives the window: the download may end after it has gone.
  gchar* label = g_strdup(rec->label.c_str());
  g_signal_connect_data(download, "failed", G_CALLBACK(note_failure), nullptr, nullptr,
                        G_CONNECT_DEFAULT);
  g_signal_connect_data(download, "finished", G_CALLBACK(finish_download), label,
                        [](gpointer data, GClosure*) { g_free(data); }, G_CONNECT_DEFAULT);
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer data) -> gboolean {
                     const std::string window = static_cast<const char*>(data);
                     SaveDialogRequest request{suggested_file_name(suggested ? suggested : "")};
                     // Decided later: the engine waits for the destination or the cancel.
                     gtk::show_save_dialog(request,
                                           [download = retain(d), window](SaveDialogAnswer answer) {
                                             place_download(download, window, answer);
                                           });
                     return TRUE;
                   }),
                   label);
}

}  // namespace platform::gtk
