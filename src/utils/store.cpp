#include "utils/store.hpp"

#include "context.hpp"
#include "platform/os_info.hpp"

namespace utils {

std::string store_get_string_in(platform::StoreRegistry& stores, const std::string& data_dir,
                                std::string_view key) {
  std::shared_ptr<platform::Store> store = stores.open(data_dir, kStoreFileName);
  if (!store) return "";
  std::optional<platform::StoreValue> value = store->get(key);
  if (!value || !value->is_string()) return "";
  return value->get<std::string>();
}

const std::string& data_dir() {
  // The folder is fixed for the life of the process; working it out once also keeps the hook
  // thread from touching the file system on every gesture.
  static const std::string dir = platform::data_dir(config::kIdentifier);
  return dir;
}

std::string store_get_string(platform::App&, std::string_view key) {
  return store_get_string_in(platform::process_stores(), data_dir(), key);
}

}  // namespace utils
