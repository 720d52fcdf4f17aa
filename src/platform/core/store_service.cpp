#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/core/command_name.hpp"
#include "platform/regular_file.hpp"
#include "platform/store.hpp"
#include "platform/text.hpp"

namespace platform {

namespace fs = std::filesystem;

namespace {

using json = nlohmann::json;

constexpr const char* kNoFolderForTheStore =
    "there is no folder to keep the settings in (no home folder: HOME is not set and the password "
    "database names none)";

// A nesting check that runs before the parser: the parser itself has no depth limit, and writing a
// deeply nested value back recurses once per level.
bool nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::optional<StoreValue> parse_bounded(std::string_view text, int depth_limit) {
  if (!nesting_within(text, depth_limit)) return std::nullopt;
  StoreValue value = StoreValue::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// What the first opening found in the file: its members, or why they could not be taken (then
// the store starts empty, and the file is kept under another name before a save replaces it).
struct FileContent {
  StoreValue members = StoreValue::object();
  std::optional<StoreSetAside> set_aside;
};

FileContent read_members(const fs::path& file) {
  // A link at the store's name is not the store: read through, the other file's members would be
  // saved here as the store's own. It is kept aside like any file that is not a regular one;
  // refusing links on the opening itself leaves no moment for one to be put there after this look.
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return {StoreValue::object(),
            StoreSetAside{"unreadable", "a symbolic link, not a regular file"}};
  FileTrust no_links;
  no_links.follow_links = false;
  FileRead read = read_regular_file(file, kStoreMaxBytes, no_links);
  if (read.problem == FileReadProblem::Missing) return {};
  if (!read.text) {
    const char* why = read.problem == FileReadProblem::TooLarge ? "too-large" : "unreadable";
    return {StoreValue::object(), StoreSetAside{why, read.why}};
  }
  std::optional<StoreValue> value = parse_bounded(*read.text, kStoreMaxDepth);
  if (!value || !value->is_object())
    return {StoreValue::object(), StoreSetAside{"unparsable", "not a JSON object"}};
  return {std::move(*value), std::nullopt};
}

// "20261217T152501Z": a name's time, in an order that sorts.
std::string file_name_time() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// The file's text, as save writes it; a value's text that is not UTF-8 is written with
// replacement characters.
std::string serialized(const StoreValue& members) {
  return members.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string errno_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes `text` to `temp` and flushes it to disk; the empty text on success.
std::string write_temp_file(const fs::path& temp, std::string_view text) {
  // Whatever a crash left under this name goes first; O_EXCL then refuses anything planted in
  // between, so the write never follows a link out of the folder.
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno_text("cannot create the temporary file");
  std::string error;
  if (!write_all(fd, text)) {
    error = errno_text("cannot write the temporary file");
  } else if (::fsync(fd) != 0) {
    error = errno_text("cannot flush the temporary file");
  }
  if (::close(fd) != 0 && error.empty()) error = errno_text("cannot close the temporary file");
  return error;
}

// Makes the rename itself durable; a failure here leaves a whole file either way.
void sync_folder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The system's error texts follow the user's locale, which need not be UTF-8.
void reject(const InvocationPtr& invocation, const std::string& message) {
  invocation->reject(json(utf8_escaped(message)).dump());
}

// The kept file's name: the store's own, the reason and the time; a number after it when one of
// that name is there already.
bool keep_beside(const fs::path& file, const std::string& reason, const ReplaceFile& set_aside,
                 fs::path& kept) {
  const std::string stem = file.string() + "." + reason + "-" + file_name_time();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    kept = attempt == 1 ? fs::path(stem) : fs::path(stem + "-" + std::to_string(attempt));
    if (set_aside(file, kept)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

void tell(const StoreOptions& options, const std::string& line, const std::string& report) {
  std::fprintf(stderr, "%s\n", line.c_str());
  if (options.report) options.report(report);
}

}  // namespace

bool rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  // A file system without the flag: the check and the rename are two steps there.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool rename_file(const fs::path& from, const fs::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

SaveScheduler main_loop_scheduler() {
  return [](std::chrono::milliseconds delay, std::function<void()> task) {
    auto* boxed = new std::function<void()>(std::move(task));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  };
}

// ---- Store ----

Store::Store(fs::path file, StoreOptions options)
    : file_(std::move(file)), options_(std::move(options)) {
  if (file_.empty()) {
    refusal_ = kNoFolderForTheStore;
    tell(options_, "settings store: " + refusal_ + "; the settings last only as long as this run",
         "settings store: " + refusal_);
    return;
  }
  FileContent content = read_members(file_);
  members_ = std::move(content.members);
  if (!content.set_aside) return;
  const std::string name = file_.filename().string();
  tell(options_,
       "settings store " + file_.string() + " cannot be used (" + content.set_aside->why +
           "): starting with an empty store; the file is kept under another name before the "
           "first save",
       "settings store " + name + " cannot be used: " + content.set_aside->why);
  set_aside_ = std::move(content.set_aside);
}

std::string Store::keep_unread_file() {
  if (!set_aside_) return refusal_;
  const std::string name = file_.filename().string();
  fs::path kept;
  if (keep_beside(file_, set_aside_->name_reason, options_.set_aside, kept)) {
    std::fprintf(stderr, "settings store %s was kept as %s\n", file_.c_str(), kept.c_str());
  } else if (errno != ENOENT) {
    // Gone since the first opening is nothing to keep; anything else stays, and no save may
    // replace it.
    const std::string error = std::strerror(errno);
    refusal_ = "the settings file " + name + " could not be read (" + set_aside_->why +
               ") and cannot be kept under another name (" + error + "), so it is not replaced";
    tell(options_, "settings store " + file_.string() + ": " + refusal_,
         "settings store: " + refusal_);
  }
  set_aside_.reset();
  return refusal_;
}

std::shared_ptr<Store> Store::open(fs::path file, StoreOptions options) {
  return std::shared_ptr<Store>(new Store(std::move(file), std::move(options)));
}

Store::~Store() {
  save_if_changed();
}

SaveResult Store::save_if_changed() {
  {
    std::lock_guard lock(mutex_);
    if (changes_ == saved_changes_) return {};
  }
  return save();
}

std::optional<StoreValue> Store::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = members_.find(key);
  if (it == members_.end()) return std::nullopt;
  return *it;
}

SetResult Store::set(const std::string& key, StoreValue value) {
  std::uint64_t change;
  {
    std::lock_guard lock(mutex_);
    // Tried in place and taken back when too large: the member keeps its place either way.
    std::optional<StoreValue> previous;
    if (auto it = members_.find(key); it != members_.end()) previous = std::move(*it);
    members_[key] = std::move(value);
    if (serialized(members_).size() > kStoreMaxBytes) {
      if (previous)
        members_[key] = std::move(*previous);
      else
        members_.erase(key);
      return {false, "the settings would be larger than " + std::to_string(kStoreMaxBytes) +
                         " bytes with it"};
    }
    change = ++changes_;
  }
  if (!options_.schedule) return {};
  std::weak_ptr<Store> weak = weak_from_this();
  options_.schedule(options_.autosave_delay, [weak, change] {
    if (auto store = weak.lock()) store->autosave_if_unchanged_since(change);
  });
  return {};
}

void Store::autosave_if_unchanged_since(std::uint64_t change) {
  {
    std::lock_guard lock(mutex_);
    // A later change has its own autosave coming; a save since then has written this one.
    if (changes_ != change || saved_changes_ == change) return;
  }
  save_in_background([](const SaveResult& result) {
    if (!result.ok)
      std::fprintf(stderr, "settings store autosave failed: %s\n", result.error.c_str());
  });
}

void Store::save_in_background(std::function<void(SaveResult)> done) {
  {
    std::lock_guard lock(mutex_);
    ++background_saves_;
  }
  options_.run_save([self = shared_from_this(), done = std::move(done)] {
    SaveResult result = self->save();
    done(std::move(result));
    std::lock_guard lock(self->mutex_);
    if (--self->background_saves_ == 0) self->background_done_.notify_all();
  });
}

void Store::wait_for_background_saves() {
  std::unique_lock lock(mutex_);
  background_done_.wait(lock, [this] { return background_saves_ == 0; });
}

SaveResult Store::save() {
  std::lock_guard save_lock(save_mutex_);
  if (std::string refused = keep_unread_file(); !refused.empty()) return {false, refused};
  std::string text;
  std::uint64_t change;
  {
    std::lock_guard lock(mutex_);
    text = serialized(members_);
    change = changes_;
  }
  if (text.size() > kStoreMaxBytes) return {false, "the settings are too large to save"};

  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  fs::path temp = file_;
  temp += ".tmp";
  if (std::string error = write_temp_file(temp, text); !error.empty()) {
    ::unlink(temp.c_str());
    return {false, error};
  }
  if (!options_.replace(temp, file_)) {
    std::string error = errno_text("cannot replace the settings file");
    ::unlink(temp.c_str());
    return {false, error};
  }
  sync_folder(file_.parent_path());

  std::lock_guard lock(mutex_);
  if (saved_changes_ < change) saved_changes_ = change;
  return {};
}

// ---- StoreRegistry ----

StoreRegistry::StoreRegistry(StoreOptions options) : options_(std::move(options)) {}

StoreRegistry::~StoreRegistry() {
  std::lock_guard lock(mutex_);
  for (auto& [path, store] : stores_) store->wait_for_background_saves();
}

void StoreRegistry::set_report(StoreReport report) {
  std::lock_guard lock(mutex_);
  options_.report = std::move(report);
}

void StoreRegistry::set_file_name(std::string file_name) {
  std::lock_guard lock(mutex_);
  options_.file_name = std::move(file_name);
}

std::string StoreRegistry::file_name() const {
  std::lock_guard lock(mutex_);
  return options_.file_name;
}

std::shared_ptr<Store> StoreRegistry::open(const std::string& dir, std::string_view file_name) {
  fs::path folder(dir);
  if (!dir.empty() && !folder.is_absolute()) return nullptr;

  std::lock_guard lock(mutex_);
  if (options_.file_name.empty() || file_name != options_.file_name) return nullptr;
  std::string path =
      dir.empty() ? std::string() : (folder.lexically_normal() / options_.file_name).string();
  auto it = stores_.find(path);
  if (it != stores_.end()) return it->second;
  auto store = Store::open(path, options_);
  stores_.emplace(path, store);
  return store;
}

void StoreRegistry::save_changed_stores() {
  std::vector<std::shared_ptr<Store>> stores;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [path, store] : stores_) stores.push_back(store);
  }
  for (const auto& store : stores) {
    SaveResult result = store->save_if_changed();
    if (!result.ok) std::fprintf(stderr, "settings store save failed: %s\n", result.error.c_str());
    // A page's save or an autosave may still be writing on its own thread.
    store->wait_for_background_saves();
  }
}

StoreRegistry& process_stores() {
  static StoreRegistry stores;
  return stores;
}

// ---- Service ----

void handle_store_command(StoreRegistry& stores, const std::string& data_dir,
                          const InvocationPtr& invocation) {
  const std::string name = command_name(invocation->command());
  const std::string file_name = stores.file_name();
  if (file_name.empty()) return reject(invocation, "no settings store is set up for " + name);
  // One level more than a value may have: the arguments object around it.
  std::optional<StoreValue> parsed = parse_bounded(invocation->args_json(), kStoreMaxDepth + 1);
  if (!parsed || !parsed->is_object()) return reject(invocation, "invalid arguments for " + name);
  const StoreValue& args = *parsed;

  auto path = args.find("path");
  if (path == args.end() || !path->is_string())
    return reject(invocation, "the store command " + name + " needs the store file's name");
  std::shared_ptr<Store> store = stores.open(data_dir, path->get_ref<const std::string&>());
  if (!store) return reject(invocation, "this store file is not allowed");

  if (name == "load") return invocation->resolve(json(file_name).dump());
  if (name == "save") {
    // Answered from the saving thread: the invocation takes its answer to the main loop.
    return store->save_in_background([invocation](const SaveResult& result) {
      if (!result.ok) return reject(invocation, "the settings could not be saved: " + result.error);
      invocation->resolve("null");
    });
  }
  if (name != "get" && name != "set")
    return reject(invocation, "command " + invocation->command() + " not allowed");

  auto key = args.find("key");
  if (key == args.end() || !key->is_string())
    return reject(invocation, "the store command " + name + " needs a key");
  const std::string& key_text = key->get_ref<const std::string&>();

  if (name == "get") {
    std::optional<StoreValue> value = store->get(key_text);
    StoreValue answer = {{"exists", value.has_value()}, {"value", value.value_or(nullptr)}};
    return invocation->resolve(answer.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  auto value = args.find("value");
  if (value == args.end()) return reject(invocation, "the store command set needs a value");
  if (SetResult result = store->set(key_text, *value); !result.ok)
    return reject(invocation, "the value was not set: " + result.error);
  invocation->resolve("null");
}

ServiceHandler make_store_service(std::string data_dir, StoreRegistry& stores) {
  return [&stores, data_dir = std::move(data_dir)](App&, const InvocationPtr& invocation) {
    handle_store_command(stores, data_dir, invocation);
  };
}

}  // namespace platform
