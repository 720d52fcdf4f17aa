#pragma once
// The program's version. It is defined in one small generated object of its own, so that a test
// build can link a second program of a higher version from the same objects.

namespace build_settings {
extern const char kVersion[];
}  // namespace build_settings
