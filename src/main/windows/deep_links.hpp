#pragma once
// A second launch and the deep links it brings.
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/deep_link.hpp"
#include "platform/single_instance.hpp"

namespace app {

// The deep-link service's current deep link: the last one taken from a command line.
platform::DeepLinkStore& deep_link_store();
// The schemes the program handles: the application context's list.
const std::vector<std::string>& deep_link_schemes();

// The deep-link step of a second launch, then the program's own callback.
void handle_second_launch(platform::App& app, const platform::SecondLaunch& launch);
void on_second_instance(platform::App& app, const std::vector<std::string>& args,
                        const std::string& cwd, const std::string& startup_id = {});
// Listener of "deep-link://new-url": the first link's path goes to the main window.
void on_deep_link_url(platform::App& app, const std::string& payload_json);
// Sends `path` to the main window as "onNavigateUrl" and shows it with the focus.
void navigate_main(platform::App& app, const std::string& path);

// "plugin:deep-link|get_current".
platform::ServiceHandler make_deep_link_service();

}  // namespace app
