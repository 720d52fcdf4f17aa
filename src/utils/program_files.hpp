#pragma once
// The program's own files carried inside the binary: the scripts it runs in its pages
// (src/scripts) and its icons (config/icons).
#include <string>
#include <string_view>

namespace utils {

// The text of one of the program's scripts by file name ("theme.js"); empty when there is none.
std::string_view program_script(std::string_view name);

// The PNG bytes of one of the program's icons by its path ("icons/icon.png"); empty when there is
// none.
std::string program_icon(std::string_view path);

}  // namespace utils
