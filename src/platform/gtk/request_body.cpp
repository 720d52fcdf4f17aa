#include "gtk/request_body.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <vector>

#include "gtk/glib_handles.hpp"

namespace platform::gtk {
namespace {

constexpr gsize kChunk = 256 * 1024;

// The chunks are joined once the body has ended: a body of many megabytes grown in place would be
// copied again at each doubling, each time into memory new to the process.
struct PendingRead {
  Owned<WebKitURISchemeRequest> request;
  Owned<GInputStream> stream;
  std::size_t cap;
  std::vector<OwnedBytes> chunks;
  std::size_t size = 0;
  std::function<void(BodyResult)> done;
};

std::string joined(const std::vector<OwnedBytes>& chunks, std::size_t size) {
  std::string body;
  body.reserve(size);
  for (const auto& chunk : chunks) {
    gsize length = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(chunk.get(), &length));
    body.append(data, length);
  }
  return body;
}

void read_next(PendingRead* read);

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingRead> read(static_cast<PendingRead*>(data));
  OwnedBytes bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr));
  if (!bytes) return read->done(BodyError::Unreadable);
  const gsize size = g_bytes_get_size(bytes.get());
  if (read->size + size > read->cap) return read->done(BodyError::TooLarge);
  if (size == 0) return read->done(joined(read->chunks, read->size));
  read->size += size;
  read->chunks.push_back(std::move(bytes));
  read_next(read.release());
}

void read_next(PendingRead* read) {
  g_input_stream_read_bytes_async(read->stream.get(), kChunk, G_PRIORITY_DEFAULT, nullptr, on_chunk,
                                  read);
}

}  // namespace

std::optional<std::size_t> stated_body_size(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers && soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
    return static_cast<std::size_t>(soup_message_headers_get_content_length(headers));
  // The body's stream is handed out once, to its reader: it is not looked at here.
  return std::nullopt;
}

void read_request_body(WebKitURISchemeRequest* request, std::size_t cap,
                       std::function<void(BodyResult)> done) {
  const std::optional<std::size_t> stated = stated_body_size(request);
  if (stated && *stated > cap) return done(BodyError::TooLarge);
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return done(std::string());
  auto* read = new PendingRead{retain(request), adopt(stream), cap, {}, 0, std::move(done)};
  read_next(read);
}

}  // namespace platform::gtk
