#pragma once
// A window handle for code off the main thread (the keyboard gesture's hook thread, workers): each
// call is carried out on the main loop, in the order made, and waited for. Once the loop has
// ended, calls do nothing and queries answer as for a window that is gone.
#include <memory>

#include "platform/app.hpp"

namespace platform {

// `label` names the window; every call looks it up again on the main thread.
std::shared_ptr<Window> main_thread_window(App& app, std::string label);

}  // namespace platform
