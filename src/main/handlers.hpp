#pragma once
// The program's handlers, installed by start-up.
#include <string>

#include "platform/app.hpp"

namespace app {

bool invoke_handler(platform::App& app, const platform::InvocationPtr& invocation);
void setup_app(platform::App& app);
void on_window_event(platform::App& app, const std::string& label,
                     const platform::WindowEvent& event);
void on_run_event(platform::App& app, platform::RunEvent& event);

}  // namespace app
