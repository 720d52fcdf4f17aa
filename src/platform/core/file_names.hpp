#pragma once
// File names that a page proposes for the save dialog.
#include <string>
#include <string_view>

namespace platform {

// The name that the dialog proposes: the page's name with "/" turned into "_" and control
// characters dropped, so a page cannot point the dialog at another folder; "." and ".." give "".
std::string suggested_file_name(std::string_view filename);

}  // namespace platform
