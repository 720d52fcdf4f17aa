// The "app:" scheme: the embedded local pages, served only to our own local windows.
#include "gtk/backdrop.hpp"
#include "gtk/backend.hpp"
#include "gtk/glib_handles.hpp"
#include "platform/assets.hpp"

namespace platform::gtk {

namespace {

// A window's own backdrop, to its own view alone; never kept by the engine's cache, as each
// picture has a path of its own and is read once.
void serve_backdrop(WebKitURISchemeRequest* request, WindowRec& rec, std::string_view path) {
  const OwnedBytes image = backdrop_image(GTK_WIDGET(rec.gtk), path);
  if (!image) {
    finish_error(request, 404, "no such picture");
    return;
  }
  const Owned<GInputStream> stream(g_memory_input_stream_new_from_bytes(image.get()));
  const Owned<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(image.get()))));
  webkit_uri_scheme_response_set_content_type(response.get(), "image/bmp");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // taken over
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void GtkApp::handle_asset(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  WindowRec* rec = view ? find_view(view) : nullptr;
  // Only our own local windows read the embedded pages.
  if (!rec || !rec->local) {
    finish_error(request, 403, "refused");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path && std::string_view(path).starts_with(kBackdropPathPrefix))
    return serve_backdrop(request, *rec, path);
  auto served = serve_asset(setup_.assets, path ? path : "/");
  if (auto* error = std::get_if<std::string>(&served)) {
    finish_error(request, 404, *error);
    return;
  }
  auto& asset = std::get<ServedAsset>(served);
  gsize size = asset.data.size();
  const Owned<GInputStream> stream(
      g_memory_input_stream_new_from_data(g_memdup2(asset.data.data(), size), size, g_free));
  const Owned<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_content_type(response.get(), asset.mime_type.c_str());
  // Module scripts are fetched in CORS mode even from their own origin.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kLocalOrigin);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // taken over
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace platform::gtk
