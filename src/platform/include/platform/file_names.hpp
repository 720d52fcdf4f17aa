#pragma once
// File names that a page proposes for the save dialog.
#include <string>
#include <string_view>

namespace platform {

// The name that the dialog proposes: the page's name with "/" turned into "_" and control
// characters dropped, so a page cannot point the dialog at another folder; "." and ".." give "".
std::string suggested_file_name(std::string_view filename);

// A name that stays one entry of the folder it is put in: not empty, not "." or "..", and without
// "/" or NUL.
bool is_plain_name(std::string_view name);

}  // namespace platform
