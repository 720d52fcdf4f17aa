#pragma once
// Scripts carried inside the binary (src/platform/js and the program's own), by file name.
#include <string>
#include <string_view>

namespace platform {

// The text of an embedded script ("bootstrap.js", "services/os.js"); empty when there is none.
std::string_view embedded_script(std::string_view name);

}  // namespace platform
