// Compiled with the program's include flags by the ctest framework_private_headers, which passes
// only when the second include is not found: the first shows that the public headers are.
#include "platform/app.hpp"
#include "platform/core/admission.hpp"
