#pragma once
// The settings store: one JSON object per file, read once and then kept in memory, shared by the
// pages (through the "store" service) and the native side. Every opening of the same file in the
// process returns the same in-memory store, so a page's change is visible to native readers at
// once, before any save.
#include <chrono>
#include <condition_variable>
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
#include "platform/threads.hpp"

namespace platform {

// Member order is kept, so a save changes the file only where a value changed.
using StoreValue = nlohmann::ordered_json;

// Files larger than this are not read (an empty store, the file kept aside); a change that would
// make the store larger is refused, so that every later save can still write it.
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

// Renames without replacing anything at the new name; false (errno set) on failure.
bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Told once each time the store meets a file it cannot take (and whether that file could be
// kept): what a crash report should carry. Never holds a path, only the file's name.
using StoreReport = std::function<void(const std::string& what)>;

struct StoreOptions {
  // The only store file that the registry opens and pages may name; never a path. The program
  // names it: with none, every opening and every page's call is refused.
  std::string file_name;
  SaveScheduler schedule = main_loop_scheduler();
  ReplaceFile replace = rename_file;
  // Moves a file that could not be read out of the way, beside itself.
  ReplaceFile set_aside = rename_without_replacing;
  StoreReport report;
  // The store saves on its own this long after the last change.
  std::chrono::milliseconds autosave_delay{100};
  // Where the pages' saves and the autosave write: a save waits for the disk (its flush takes a
  // frame's time and more), so never on the main loop.
  BackgroundRunner run_save = thread_runner();
};

struct SaveResult {
  bool ok = true;
  std::string error;
};

// Why the file found at the first opening is kept under another name before the first save:
// `name_reason` goes into that name ("unreadable", "too-large", "unparsable"), `why` into the
// messages.
struct StoreSetAside {
  std::string name_reason;
  std::string why;
};

struct SetResult {
  bool ok = true;
  std::string error;  // why the change was refused; the store then holds what it held before
};

class Store : public std::enable_shared_from_this<Store> {
 public:
  // Reads `file` once. A missing file gives an empty store. So does one that cannot be read (or
  // is not a regular file, or is larger than kStoreMaxBytes) or whose content is not one JSON
  // object, but that file is never replaced unseen: the first save first renames it to
  // "<name>.<reason>-<UTC time>" beside itself, and where even that fails every save is refused
  // with the reason. Both are said on standard error and to options.report.
  // An empty `file` (no folder to keep the store in) gives a store in memory only: it answers as
  // any other, and every save is refused with that reason (said as above).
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
  // save() through options.run_save; `done` is called with its result on that runner's thread.
  void save_in_background(std::function<void(SaveResult)> done);
  // Returns once no save started by save_in_background is under way.
  void wait_for_background_saves();
  // Saves only when some change has not been written yet: the program's exit calls it, since the
  // process ends without destroying the store.
  SaveResult save_if_changed();

 private:
  Store(std::filesystem::path file, StoreOptions options);
  void autosave_if_unchanged_since(std::uint64_t change);
  // Under save_mutex_: keeps the file that could not be read, once; the empty text when a save may
  // go on, else why it may not.
  std::string keep_unread_file();

  const std::filesystem::path file_;
  const StoreOptions options_;
  // Guards members_ and the change counters; held only to read, change or copy.
  mutable std::mutex mutex_;
  StoreValue members_ = StoreValue::object();
  std::uint64_t changes_ = 0;
  std::uint64_t saved_changes_ = 0;
  int background_saves_ = 0;  // under way; guarded by mutex_
  std::condition_variable background_done_;
  // One save at a time; taken before mutex_, never while it is held.
  std::mutex save_mutex_;
  // Guarded by save_mutex_: the file still to be kept aside, and the reason saves are refused when
  // it could not be.
  std::optional<StoreSetAside> set_aside_;
  std::string refusal_;
};

// The stores of one process, by file path.
class StoreRegistry {
 public:
  explicit StoreRegistry(StoreOptions options = {});
  // Waits for the saves under way, so that none is cut off by the process's end.
  ~StoreRegistry();
  // Where the stores opened from now on tell what they could not read.
  void set_report(StoreReport report);
  // The store file's name from now on (StoreOptions::file_name).
  void set_file_name(std::string file_name);
  std::string file_name() const;
  // The one in-memory store of `file_name` in the folder `dir`, opened on first use. An empty
  // `dir` (the user has no data folder) gives the one store kept in memory only, whose saves are
  // refused. Nothing when no store file is named, `file_name` is not its name or `dir` is neither
  // empty nor an absolute path.
  std::shared_ptr<Store> open(const std::string& dir, std::string_view file_name);
  // Writes every open store's unsaved changes and waits for the saves still under way (the
  // program's exit, whose autosaves no longer run); a save that fails is said on standard error.
  void save_changed_stores();

 private:
  mutable std::mutex mutex_;
  StoreOptions options_;  // guarded by mutex_
  std::map<std::string, std::shared_ptr<Store>> stores_;
};

// The process-wide stores that the service and the native readers share.
StoreRegistry& process_stores();

// Answers one "plugin:store|<command>" call ("load", "get", "set", "save") with the store files
// in `data_dir`. Arguments: {"path": file name} for all, plus "key" for get and set, plus "value"
// for set. Answers: load the file name; get {"exists": bool, "value": value or null}; set and save
// null (save's once the file is written, from the store's save runner). Anything else, a file
// name other than the store's, or any call while the registry names no store file, is rejected.
void handle_store_command(StoreRegistry& stores, const std::string& data_dir,
                          const InvocationPtr& invocation);

// The "store" service of the pages.
ServiceHandler make_store_service(std::string data_dir, StoreRegistry& stores = process_stores());

}  // namespace platform
