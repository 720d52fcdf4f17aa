#pragma once
// The framework's scripts carried inside the binary (src/platform/js), by file name.
#include <string>
#include <string_view>

namespace platform {

// The text of an embedded script ("bootstrap.js", "services/os.js"); empty when there is none.
std::string_view embedded_script(std::string_view name);

}  // namespace platform
