#pragma once
// The settings store: one JSON object per file, read once and then kept in memory, shared by the
// pages (through the "store" service) and the native side. Every opening of the same file in the
// process returns the same in-memory store, so a page's change is visible to native readers at
// once, before any save.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace platform {

// The only store file that pages may name; never a path.
inline constexpr std::string_view kStoreFileName = "tarova-didi-store.bin";

// Member order is kept, so a save changes the file only where a value changed.
using StoreValue = nlohmann::ordered_json;

// Files larger than this are not read (an empty store); a change that would make the store larger
// is refused, so that every later save can still write it.
inline constexpr std::size_t kStoreMaxBytes = 4u * 1024u * 1024u;
// Deeper nesting is refused on reading and in values that pages set: writing it back would recurse.
inline constexpr int kStoreMaxDepth = 64;

// Runs `task` once after `delay`, on whatever thread the scheduler chooses.
using SaveScheduler =
    std::function<void(std::chrono::milliseconds delay, std::function<void()> task)>;
// Moves the finished temporary file over the store file; false (errno set) on failure.
using ReplaceFile =
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;

// The GLib default main context's timer: the autosave runs on the main loop.
SaveScheduler main_loop_scheduler();
// rename(2).
bool rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

struct StoreOptions {
  SaveScheduler schedule = main_loop_scheduler();
  ReplaceFile replace = rename_file;
  // The store saves on its own this long after the last change.
  std::chrono::milliseconds autosave_delay{100};
};

struct SaveResult {
  bool ok = true;
  std::string error;
};

struct SetResult {
  bool ok = true;
  std::string error;  // why the change was refused; the store then holds what it held before
};

class Store : public std::enable_shared_from_this<Store> {
 public:
  // Reads `file` once. A missing or unreadable file, or content that is not one JSON object,
  // gives an empty store; the next save writes a new file.
  static std::shared_ptr<Store> open(std::filesystem::path file, StoreOptions options);
  // Changes that no save has written yet are saved here, as by save_if_changed.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& file() const { return file_; }
  // A copy of the member's value, taken under the store's lock.
  std::optional<StoreValue> get(std::string_view key) const;
  // Changes one member in memory and arranges the autosave. Refused, changing nothing, when the
  // store written out would pass kStoreMaxBytes.
  [[nodiscard]] SetResult set(const std::string& key, StoreValue value);
  // Writes every member, including those this program does not know, to a temporary file in the
  // same folder, flushes it to disk and renames it over the store file: a crash at any point
  // leaves either the old file or the new one, whole.
  SaveResult save();
  // Saves only when some change has not been written yet: the program's exit calls it, since the
  // process ends without destroying the store.
  SaveResult save_if_changed();

 private:
  Store(std::filesystem::path file, StoreOptions options);
  void autosave_if_unchanged_since(std::uint64_t change);

  const std::filesystem::path file_;
  const StoreOptions options_;
  // Guards members_ and the change counters; held only to read, change or copy.
  mutable std::mutex mutex_;
  StoreValue members_ = StoreValue::object();
  std::uint64_t changes_ = 0;
  std::uint64_t saved_changes_ = 0;
  // One save at a time; taken before mutex_, never while it is held.
  std::mutex save_mutex_;
};

// The stores of one process, by file path.
class StoreRegistry {
 public:
  explicit StoreRegistry(StoreOptions options = {});
  // The one in-memory store of `file_name` in the folder `dir`, opened on first use. Nothing when
  // `file_name` is not the store file's name or `dir` is not an absolute path.
  std::shared_ptr<Store> open(const std::string& dir, std::string_view file_name);
  // Writes every open store's unsaved changes (the program's exit, whose autosaves no longer
  // run); a save that fails is said on standard error.
  void save_changed_stores();

 private:
  const StoreOptions options_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Store>> stores_;
};

// The process-wide stores that the service and the native readers share.
StoreRegistry& process_stores();

// Answers one "plugin:store|<command>" call ("load", "get", "set", "save") with the store files
// in `data_dir`. Arguments: {"path": file name} for all, plus "key" for get and set, plus "value"
// for set. Answers: load the file name; get {"exists": bool, "value": value or null}; set and save
// null. Anything else, or a file name other than the store's, is rejected.
void handle_store_command(StoreRegistry& stores, const std::string& data_dir,
                          const InvocationPtr& invocation);

// The "store" service of the pages.
ServiceHandler make_store_service(std::string data_dir, StoreRegistry& stores = process_stores());

}  // namespace platform
