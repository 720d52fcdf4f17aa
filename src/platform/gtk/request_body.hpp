#pragma once
// Reads the body of a custom-scheme request in chunks from the main loop, so a large body never
// holds the loop, and stops at a cap so no body grows without bound.
#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace platform::gtk {

enum class BodyError { TooLarge, Unreadable };
using BodyResult = std::variant<std::string, BodyError>;

// The body's size as the request states it (Content-Length); nothing when it does not.
std::optional<std::size_t> stated_body_size(WebKitURISchemeRequest* request);

// `done` runs on the main loop with the whole body, or why not: TooLarge as soon as it would pass
// `cap` (from Content-Length before anything is read, when the request states it).
void read_request_body(WebKitURISchemeRequest* request, std::size_t cap,
                       std::function<void(BodyResult)> done);

}  // namespace platform::gtk
