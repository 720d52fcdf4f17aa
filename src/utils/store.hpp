#pragma once
// Native reads of the settings store that the pages write.
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "platform/store.hpp"

namespace utils {

// The settings store's file in the data folder, the only one the pages may name.
inline constexpr std::string_view kStoreFileName = "tarova-didi-store.bin";

// The program's data folder (platform::data_dir of the identifier), worked out on the first call
// and the same for the rest of the process; empty when the user has no home folder.
const std::string& data_dir();

inline constexpr std::string_view kStoreKeyGlobalShortcut = "globalShortCut";
inline constexpr std::string_view kStoreKeyQuitType = "quitType";

// The setting's text from the process's store in the user's data folder: the empty text when the
// store cannot be opened, the key is missing or its value is not a JSON string. Never fails; safe
// on any thread (the store's lock is held only for the lookup and the copy).
std::string store_get_string(platform::App& app, std::string_view key);

// The same against `stores` with the store file in `data_dir`.
std::string store_get_string_in(platform::StoreRegistry& stores, const std::string& data_dir,
                                std::string_view key);

}  // namespace utils
