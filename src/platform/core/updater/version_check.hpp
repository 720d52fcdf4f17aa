#pragma once
// Whether a version folder holds a program that starts (VersionCheck in platform/updater.hpp):
// the named files are there as regular files, and the program, run with its self-check option,
// ends by itself within the bound, with status 0 and `version` as the first line it prints.

#include <filesystem>
#include <string_view>

#include "platform/updater.hpp"
#include "platform/updater/result.hpp"

namespace platform::updater {

// kProgramCheckFailed with what is missing or what the program did, else Done.
Status check_version_folder(const std::filesystem::path& folder, const VersionCheck& check,
                            std::string_view version);

}  // namespace platform::updater
