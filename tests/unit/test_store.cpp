// The settings store: how a file is read, how a save keeps the file whole, what pages may name,
// and that the pages' service and the native readers see one store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/store.hpp"
#include "utils/store.hpp"

namespace fs = std::filesystem;
using platform::StoreOptions;
using platform::StoreRegistry;
using platform::StoreValue;
using utils::store_get_string_in;

namespace {

// Checks the settings store from the outside, by putting files in a temporary folder, driving a
// StoreRegistry and reading back what the folder then holds. Values go in through set() on an
// opened store or through page commands sent by call(), and come out through store_get_string_in,
// get() or the file itself. StoreOptions carries hooks for scheduling, running a save, setting a
// file aside, renaming and reporting, so a test can hold back, count or fail one step without real
// timers or disk faults. Locals must be declared in order: folder, scheduler and captured
// variables first, the registry last, because a closing registry can still write and call hooks.
constexpr const char* kName = "tarova-didi-store.bin";

// Owns a fresh folder and removes it with its contents at the end of the scope. Declare it before
// any registry that uses it: a store with unsaved changes writes them when it closes, and the
// folder must still be there.
struct TempDir {
  fs::path path;
  TempDir() {
    // A writable array, not a pointer to a literal, because mkdtemp replaces the six X characters
    // in place.
    char tmpl[] = "/tmp/storetest-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string str() const { return path.string(); }
};

// The stream is a temporary, so it is flushed and closed before the function returns and the next
// line of a test sees the whole text. An existing file is truncated. A failed open is not
// reported.
void write_file(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Gives nothing when the file cannot be opened and an empty string when it is empty, so comparing
// the result with an expected text also fails for a missing file.
std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted because a directory iterator promises no order. Comparing the whole list with the one
// expected name also proves that no temporary or kept file was left behind. It does not go into
// subfolders.
std::vector<std::string> folder_entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Autosaves wait in a list until the test runs them.
struct ManualScheduler {
  struct Task {
    std::chrono::milliseconds delay;
    std::function<void()> run;
  };
  // Tasks stay in the list after they run, so a test can count how many were queued and run the
  // same one twice.
  std::vector<Task> tasks;
  // The returned function holds a pointer to this object, so the ManualScheduler must stay in
  // place and outlive each registry that was given it.
  platform::SaveScheduler scheduler() {
    return [this](std::chrono::milliseconds delay, std::function<void()> task) {
      tasks.push_back({delay, std::move(task)});
    };
  }
};

// Saves write in place, so that a test sees the file as soon as the save returns.
void in_place(std::function<void()> work) {
  work();
}

// No autosave unless a test asks for one: saves happen only where a test makes them.
StoreOptions manual_options(ManualScheduler& scheduler) {
  StoreOptions options;
  options.file_name = kName;
  options.schedule = scheduler.scheduler();
  // The save runs inside the call that asked for it, which is what lets call() expect its answer
  // at once.
  options.run_save = in_place;
  return options;
}

// With no schedule function a change queues nothing, so within a test the file changes only at a
// save the test makes itself.
StoreOptions no_autosave() {
  StoreOptions options;
  options.file_name = kName;
  options.schedule = nullptr;
  options.run_save = in_place;
  return options;
}

// A test implementation of one command call from a page.
class FakeInvocation final : public platform::Invocation {
 public:
  FakeInvocation(std::string command, std::string args)
      : command_(std::move(command)), args_(std::move(args)) {}
  const std::string& command() const override { return command_; }
  const std::string& args_json() const override { return args_; }
  const platform::Caller& caller() const override { return caller_; }
  // Both ways of answering go through answer(), so one counter catches a call that is answered
  // twice, whether by two resolves or by a resolve and a reject.
  void resolve(const std::string& json) override { answer(true, json); }
  void reject(const std::string& json) override { answer(false, json); }

  // Zero means not answered yet. Until then ok is false and reply is empty, so look at this count
  // before trusting the other two.
  int answers = 0;
  bool ok = false;
  std::string reply;

 private:
  void answer(bool resolved, const std::string& json) {
    ++answers;
    ok = resolved;
    reply = json;
  }
  std::string command_;
  std::string args_;
  platform::Caller caller_{"setting", "app://localhost"};
};

struct Reply {
  bool ok;
  StoreValue value;  // the resolved value, or the rejection's message
};

// Sends one page command through handle_store_command and returns its answer. It expects exactly
// one answer by the time the handler returns, which holds for saves only when run_save works in
// place. A test that queues its saves must build its own FakeInvocation for the save command.
Reply call(StoreRegistry& stores, const std::string& dir, const std::string& command,
           const StoreValue& args) {
  auto invocation = std::make_shared<FakeInvocation>("plugin:store|" + command, args.dump());
  platform::handle_store_command(stores, dir, invocation);
  EXPECT_EQ(invocation->answers, 1) << command << " " << args.dump();
  // Parsing without exceptions turns a reply that is not JSON into a discarded value. That is not
  // a string, so the is_string() checks on rejections fail instead of the test being thrown out
  // of.
  return {invocation->ok, StoreValue::parse(invocation->reply, nullptr, false)};
}

// A braced list whose items are all pairs starting with a string becomes a JSON object, so this
// gives {"path": ...} and not an array. The argument lists written inline in the tests rely on the
// same rule.
StoreValue file_args(std::string path = kName) {
  return {{"path", std::move(path)}};
}

}  // namespace

// ---- Reading ----

TEST(StoreRead, FileContentGivesTheTextOfStringSettingsOnly) {
  // 100 arrays inside one another: valid JSON that must be refused for its depth alone.
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  // The padding alone is as long as the limit. With the 33 bytes around it in the last case, the
  // file is 33 bytes over, so its good quitType must not be read.
  const std::string huge_pad(platform::kStoreMaxBytes, 'x');
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nothing: no file at all
    std::string quit_type;
    std::string global_shortcut;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, "", ""},
      {"empty file", "", "", ""},
      {"both strings", R"({"quitType":"background","globalShortCut":"disabled"})", "background",
       "disabled"},
      {"white space and escapes", " {\n \"quitType\" : \"\\u0074erminate\" }\n", "terminate", ""},
      {"missing key", R"({"globalShortCut":"enabled"})", "", "enabled"},
      {"number", R"({"quitType":5,"globalShortCut":"disabled"})", "", "disabled"},
      {"null", R"({"quitType":null})", "", ""},
      {"boolean", R"({"quitType":true})", "", ""},
      {"array", R"({"quitType":["terminate"]})", "", ""},
      {"object", R"({"quitType":{"value":"terminate"}})", "", ""},
      {"empty string", R"({"quitType":""})", "", ""},
      {"top-level array", R"(["quitType","terminate"])", "", ""},
      {"top-level string", R"("terminate")", "", ""},
      {"top-level null", "null", "", ""},
      {"broken JSON", R"({"quitType":"terminate")", "", ""},
      {"text after the object", R"({"quitType":"terminate"} {"x":1})", "", ""},
      {"bytes that are not UTF-8", "{\"quitType\":\"\xff\xfe\"}", "", ""},
      {"nesting deeper than a store holds", R"({"quitType":"terminate","x":)" + deep + "}", "", ""},
      {"larger than a store may be", R"({"quitType":"terminate","pad":")" + huge_pad + "\"}", "",
       ""},
  };
  // Each case needs its own folder and registry, because a registry keeps the first content it
  // read for a folder.
  for (const auto& c : cases) {
    TempDir dir;
    if (c.file) write_file(dir.path / kName, *c.file);
    StoreRegistry stores(no_autosave());
    EXPECT_EQ(store_get_string_in(stores, dir.str(), "quitType"), c.quit_type) << c.what;
    EXPECT_EQ(store_get_string_in(stores, dir.str(), "globalShortCut"), c.global_shortcut)
        << c.what;
  }
}

TEST(StoreRead, AStoreFileThatIsAFolderGivesAnEmptyStore) {
  TempDir dir;
  fs::create_directory(dir.path / kName);
  StoreRegistry stores(no_autosave());
  EXPECT_EQ(store_get_string_in(stores, dir.str(), "quitType"), "");
}

TEST(StoreRead, TheFileIsReadOnceAndOtherWritersAreNotSeen) {
  TempDir dir;
  write_file(dir.path / kName, R"({"quitType":"terminate"})");
  StoreRegistry stores(no_autosave());
  EXPECT_EQ(store_get_string_in(stores, dir.str(), "quitType"), "terminate");
  // Stands for another program writing the file. The open store answers from memory, so the second
  // read must still give the first text.
  write_file(dir.path / kName, R"({"quitType":"background"})");
  EXPECT_EQ(store_get_string_in(stores, dir.str(), "quitType"), "terminate");
}

TEST(StoreOpen, OneStorePerFolderAndOnlyTheStoreFileName) {
  TempDir dir;
  StoreRegistry stores(no_autosave());
  auto first = stores.open(dir.str(), kName);
  ASSERT_NE(first, nullptr);
  // These compare pointers, so they show one shared store and not two equal ones. With a store for
  // each spelling of the folder, a value set through one would be missing from the other.
  EXPECT_EQ(stores.open(dir.str() + "/", kName), first);
  EXPECT_EQ(stores.open(dir.str() + "/./", kName), first);
  EXPECT_EQ(first->file(), dir.path / kName);

  TempDir other;
  EXPECT_NE(stores.open(other.str(), kName), first);

  // A relative folder would depend on where the program was started, so it gets no store at all.
  for (const char* refused_dir : {"relative/dir", "."})
    EXPECT_EQ(stores.open(refused_dir, kName), nullptr) << refused_dir;
  // The name is matched as exact text, not resolved as a path. The two adjacent literals join into
  // "./tarova-didi-store.bin", which would lead to the same file and is refused all the same, as
  // is the name in capitals.
  for (const char* refused_name : {"", "other.bin", "../tarova-didi-store.bin",
                                   "./"
                                   "tarova-didi-store.bin",
                                   "/tmp/tarova-didi-store.bin", "TAROVA-DIDI-STORE.BIN"})
    EXPECT_EQ(stores.open(dir.str(), refused_name), nullptr) << refused_name;
}

// ---- Saving ----

TEST(StoreSave, MembersThisProgramDoesNotKnowSurviveInTheirOrder) {
  TempDir dir;
  // Holds a nested object, a null inside an array and a null member, the kinds of content a
  // careless rewrite would drop or flatten.
  write_file(dir.path / kName, R"({"x":{"y":[1,"two",null]},"quitType":"answer","z":null})");
  StoreRegistry stores(no_autosave());
  auto store = stores.open(dir.str(), kName);
  ASSERT_TRUE(store->set("quitType", "terminate").ok);
  ASSERT_TRUE(store->set("added", 7).ok);
  ASSERT_TRUE(store->save().ok);

  auto text = read_file(dir.path / kName);
  ASSERT_TRUE(text);
  StoreValue saved = StoreValue::parse(*text);
  StoreValue expected =
      StoreValue::parse(R"({"x":{"y":[1,"two",null]},"quitType":"terminate","z":null,"added":7})");
  EXPECT_EQ(saved, expected) << *text;
  // Compares the text to pin the order: quitType keeps its second place when its value changes,
  // and the new member goes to the end.
  EXPECT_EQ(saved.dump(), expected.dump()) << "member order";
}

TEST(StoreSave, ContentThatWasNotAnObjectIsReplacedByOneOnTheFirstSave) {
  // An array, broken text and a bare string: two of the three are valid JSON, but none has members
  // to keep, so the store starts empty.
  for (const char* old : {"[1,2]", "{broken", "\"text\""}) {
    TempDir dir;
    write_file(dir.path / kName, old);
    StoreRegistry stores(no_autosave());
    auto store = stores.open(dir.str(), kName);
    ASSERT_TRUE(store->set("quitType", "answer").ok);
    ASSERT_TRUE(store->save().ok) << old;
    // The saved text has no white space and holds just the member that was set; nothing of the old
    // content is mixed in.
    EXPECT_EQ(read_file(dir.path / kName), R"({"quitType":"answer"})") << old;
  }
}

// ---- A file the store cannot take ----

namespace {

// What sits at the store's name before the program starts, and the word the kept name carries.
struct UnusableFile {
  const char* what;
  // Expected in the kept file's name right after the store's name and a dot, followed by a hyphen.
  const char* reason;
  // Builds the case at the path it is given. The parent folder exists and the path itself is free.
  std::function<void(const fs::path&)> make;
};

// Each case blocks reading in a different way. Several hold or lead to a valid quitType, so a
// store that read them anyway would answer "terminate" and be caught. The FIFO has no writer, so a
// plain blocking open for reading would hang the test instead of failing it.
std::vector<UnusableFile> unusable_files() {
  std::vector<UnusableFile> files = {
      {"over the size limit", "too-large",
       [](const fs::path& file) {
         // 5u << 20 is 5,242,880 bytes of padding. The case depends on kStoreMaxBytes being
         // smaller than the resulting file.
         write_file(file,
                    R"({"quitType":"terminate","pad":")" + std::string(5u << 20, 'x') + "\"}");
       }},
      {"a link that cannot be opened (a loop)", "unreadable",
       [](const fs::path& file) { fs::create_symlink(file.filename(), file); }},
      {"a link to another JSON file", "unreadable",
       [](const fs::path& file) {
         // The target is a sound settings file, so being a link is the only reason to refuse it.
         // Its name does not start with the store's name, so kept_files() does not count it.
         write_file(file.parent_path() / "elsewhere.json", R"({"quitType":"terminate"})");
         fs::create_symlink("elsewhere.json", file);
       }},
      {"a FIFO", "unreadable",
       [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a directory", "unreadable",
       [](const fs::path& file) {
         fs::create_directory(file);
         // Something inside the folder, so that the fingerprint can tell the original folder,
         // moved whole, from a new empty one.
         write_file(file / "inside", "kept");
       }},
      {"not JSON", "unparsable", [](const fs::path& file) { write_file(file, "{broken"); }},
      {"JSON but not an object", "unparsable",
       [](const fs::path& file) { write_file(file, "[1,2]"); }},
  };
  // Root reads whatever the rights say.
  if (::geteuid() != 0)
    files.push_back({"without read rights", "unreadable", [](const fs::path& file) {
                       write_file(file, R"({"quitType":"terminate"})");
                       // The content is valid; only the missing rights make the file unusable.
                       fs::permissions(file, fs::perms::none);
                     }});
  return files;
}

// The names in `dir` that begin with the store file's name and a dot: what was kept aside.
std::vector<std::string> kept_files(const fs::path& dir) {
  // The dot after the name leaves out the store file itself. A leftover tarova-didi-store.bin.tmp
  // would match as well, so a count of one also shows that no temporary file remains.
  std::vector<std::string> kept;
  for (const auto& name : folder_entries(dir))
    if (name.rfind(std::string(kName) + ".", 0) == 0) kept.push_back(name);
  return kept;
}

// Enough of the original to know it again: a regular file's bytes, a link's target, a folder's
// entries, or the kind of file.
std::string fingerprint(const fs::path& file) {
  // The status of the entry itself, not of what a link points to. With a following status, the
  // looping link could not be examined and the other link would look like a regular file.
  const auto status = fs::symlink_status(file);
  if (fs::is_symlink(status)) return "link to " + fs::read_symlink(file).string();
  if (fs::is_directory(status)) {
    // For the directory case this gives "folder: inside=kept". The entries must be readable files,
    // since the result of read_file is used without a check.
    std::string entries = "folder:";
    for (const auto& name : folder_entries(file))
      entries += " " + name + "=" + *read_file(file / name);
    return entries;
  }
  if (fs::is_fifo(status)) return "fifo";
  // Adds the owner's read right so that the bytes of the case without rights can be compared. This
  // changes the file, so a caller that still needs it unreadable must take the right away again.
  fs::permissions(file, fs::perms::owner_read, fs::perm_options::add);
  return "file " + read_file(file).value_or("?");
}

}  // namespace

TEST(StoreUnusableFile, IsKeptBesideItselfBeforeTheFirstSaveAndTheStoreAnswers) {
  for (const auto& c : unusable_files()) {
    TempDir dir;
    const fs::path file = dir.path / kName;
    c.make(file);
    // An ASSERT inside make() returns from that lambda only, so a failed mkfifo has to be noticed
    // here to stop the test.
    if (testing::Test::HasFatalFailure()) return;
    const std::string original = fingerprint(file);
    // Taking the fingerprint made the file readable. Without this step the store would read it
    // normally and the case would test nothing.
    if (::geteuid() != 0 && std::string(c.what) == "without read rights")
      fs::permissions(file, fs::perms::none);

    std::vector<std::string> reports;
    StoreOptions options = no_autosave();
    options.report = [&reports](const std::string& what) { reports.push_back(what); };
    StoreRegistry stores(options);
    // The first access opens the store, and that is when the unusable file is found and reported.
    EXPECT_EQ(store_get_string_in(stores, dir.str(), "quitType"), "") << c.what;
    ASSERT_EQ(reports.size(), 1u) << c.what;
    // The report names the file but must leave out the folder it lies in.
    EXPECT_NE(reports[0].find(kName), std::string::npos) << reports[0];
    EXPECT_EQ(reports[0].find(dir.str()), std::string::npos) << "no path: " << reports[0];
    // Opening and reading have no effect on the disk, so a run that never saves leaves the user's
    // file where it was.
    EXPECT_EQ(fingerprint(file), original) << c.what << ": nothing is moved before a save";

    ASSERT_TRUE(
        call(stores, dir.str(), "set", {{"path", kName}, {"key", "quitType"}, {"value", "answer"}})
            .ok);
    // The first save has two steps: the old entry is moved to its kept name, then the new file
    // takes the store's name. The next checks look at both places.
    Reply saved = call(stores, dir.str(), "save", file_args());
    EXPECT_TRUE(saved.ok) << c.what << ": " << saved.value.dump();
    EXPECT_EQ(read_file(file), R"({"quitType":"answer"})") << c.what;

    const auto kept = kept_files(dir.path);
    ASSERT_EQ(kept.size(), 1u) << c.what;
    // For the broken text, for example, the name must begin with
    // "tarova-didi-store.bin.unparsable-". What follows the hyphen is left open.
    EXPECT_EQ(kept[0].rfind(std::string(kName) + "." + c.reason + "-", 0), 0u) << kept[0];
    // The entry itself was moved, not a copy of what it leads to: a link is still a link with the
    // same target and a FIFO is still a FIFO.
    EXPECT_EQ(fingerprint(dir.path / kept[0]), original) << c.what;

    // Kept once: the next save replaces the new file as any save does.
    ASSERT_TRUE(call(stores, dir.str(), "save", file_args()).ok) << c.what;
    EXPECT_EQ(kept_files(dir.path).size(), 1u) << c.what;
    // Still the one report from opening: setting the file aside successfully adds none.
    EXPECT_EQ(reports.size(), 1u) << c.what;
  }
}

TEST(StoreUnusableFile, ThatCannotBeKeptIsNeverReplacedAndSavesSayWhy) {
  TempDir dir;
  const fs::path file = dir.path / kName;
  write_file(file, "{broken");
  std::vector<std::string> reports;
  StoreOptions options = no_autosave();
  options.report = [&reports](const std::string& what) { reports.push_back(what); };
  // Makes keeping the old file fail as it would on a read-only file system, with the cause in
  // errno.
  options.set_aside = [](const fs::path&, const fs::path&) {
    errno = EROFS;
    return false;
  };
  StoreRegistry stores(options);
  ASSERT_TRUE(
      call(stores, dir.str(), "set", {{"path", kName}, {"key", "quitType"}, {"value", "answer"}})
          .ok);
  // Tried twice because a failed attempt must not count as done. If the store forgot the unusable
  // file after the first refusal, the second save would overwrite it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Reply saved = call(stores, dir.str(), "save", file_args());
    EXPECT_FALSE(saved.ok);
    ASSERT_TRUE(saved.value.is_string());
    const std::string message = saved.value.get<std::string>();
    // The message must carry three things: that the save failed, what is wrong with the old file,
    // and that it could not be kept.
    EXPECT_NE(message.find("could not be saved"), std::string::npos) << message;
    EXPECT_NE(message.find("not a JSON object"), std::string::npos) << message;
    EXPECT_NE(message.find("cannot be kept"), std::string::npos) << message;
  }
  EXPECT_EQ(read_file(file), "{broken");
  // The refused saves leave neither a temporary nor a half-made kept file.
  EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{kName});
  // Opening makes one report and the first save a second; the second save adds none, so a page
  // that keeps saving does not fill the log.
  EXPECT_EQ(reports.size(), 2u) << "once on opening, once when it could not be kept";
  // The page's value is still there to read.
  EXPECT_EQ(store_get_string_in(stores, dir.str(), "quitType"), "answer");
}

TEST(StoreUnusableFile, TwoKeptInTheSameSecondDoNotReplaceEachOther) {
  TempDir dir;
  const fs::path file = dir.path / kName;
  // Each round is a new run of the program, with its own registry that meets a different broken
  // file. The rounds normally follow each other within one second, so a kept name that differed
  // only by the second would be used twice.
  for (const char* text : {"{first", "{second"}) {
    write_file(file, text);
    StoreRegistry stores(no_autosave());
    auto store = stores.open(dir.str(), kName);
    ASSERT_TRUE(store->set("quitType", "answer").ok);
    ASSERT_TRUE(store->save().ok) << text;
    // Clears the store's name so that the next round starts from its own broken file.
    fs::remove(file);
  }
  std::vector<std::string> texts;
  for (const auto& name : kept_files(dir.path)) texts.push_back(*read_file(dir.path / name));
  std::sort(texts.begin(), texts.end());
  // If the second file had taken the first one's kept name, only "{second" would be in the list.
  // The texts are sorted because the order of the kept names is not part of the check.
  EXPECT_EQ(texts, (std::vector<std::string>{"{first", "{second"}));
}

// A link at the store's name, whatever it points to, is set aside as a file that is not a regular
// one: what it points to is neither read into the store nor written.
TEST(StoreRead, ALinkAtTheStoresNameIsSetAsideAndWhatItPointsToIsNeverTaken) {
  TempDir dir;
  TempDir elsewhere;
  const fs::path other = elsewhere.path / "other.json";
  // The extra token shows whether any of the target's content got in, even if quitType alone were
  // filtered out.
  const std::string other_text = R"({"quitType":"terminate","token":"not the store's"})";
  write_file(other, other_text);
  const fs::path file = dir.path / kName;
  fs::create_symlink(other, file);

  std::vector<std::string> reports;
  StoreOptions options = no_autosave();
  options.report = [&reports](const std::string& what) { reports.push_back(what); };
  StoreRegistry stores(options);
  auto store = stores.open(dir.str(), kName);
  ASSERT_NE(store, nullptr);
  EXPECT_FALSE(store->get("quitType").has_value());
  EXPECT_FALSE(store->get("token").has_value());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("symbolic link"), std::string::npos) << reports[0];

  ASSERT_TRUE(store->set("globalShortCut", "disabled").ok);
  ASSERT_TRUE(store->save().ok);
  // The store's name now holds a file of its own. A save written through the link would have left
  // the link in place and changed the other file.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file)));
  EXPECT_EQ(read_file(file), R"({"globalShortCut":"disabled"})");
  EXPECT_EQ(read_file(other), other_text);
  const auto kept = kept_files(dir.path);
  ASSERT_EQ(kept.size(), 1u);
  // The link was moved with its target unchanged, so the user can still find where it led.
  EXPECT_EQ(fs::read_symlink(dir.path / kept[0]), other);
}

// No home folder, so no folder for the store: the settings answer for the run, in memory, and
// every save is refused saying why, as for a store that cannot be written; nothing goes to disk.
TEST(StoreOpen, WithoutAFolderTheStoreLastsTheRunAndEverySaveIsRefused) {
  // The program runs inside an empty folder for this test. If the empty store folder were taken as
  // a relative path, the file would land here and the last check would see it.
  TempDir cwd;
  struct WorkingFolder {
    // The initializer runs before the constructor's body changes the folder, so this is the old
    // one. The object is declared after cwd and destroyed first, so the process has left the
    // temporary folder before it is removed.
    fs::path before = fs::current_path();
    explicit WorkingFolder(const fs::path& to) { fs::current_path(to); }
    ~WorkingFolder() { fs::current_path(before); }
  } in_cwd(cwd.path);
  std::vector<std::string> reports;
  StoreOptions options = no_autosave();
  options.report = [&reports](const std::string& what) { reports.push_back(what); };
  {
    // The registry lives in an inner scope so that the checks after it also cover what happens
    // when a store with an unsaved change closes.
    StoreRegistry stores(options);
    // An empty folder still gives one shared store for the run, and the rule about the file name
    // still applies, as the next line shows.
    EXPECT_EQ(stores.open("", kName), stores.open("", kName));
    EXPECT_EQ(stores.open("", "other.bin"), nullptr);
    Reply loaded = call(stores, "", "load", file_args());
    ASSERT_TRUE(loaded.ok) << loaded.value.dump();
    ASSERT_TRUE(
        call(stores, "", "set", {{"path", kName}, {"key", "quitType"}, {"value", "terminate"}}).ok);
    EXPECT_EQ(store_get_string_in(stores, "", "quitType"), "terminate");
    for (int attempt = 0; attempt < 2; ++attempt) {
      Reply saved = call(stores, "", "save", file_args());
      EXPECT_FALSE(saved.ok);
      ASSERT_TRUE(saved.value.is_string());
      const std::string message = saved.value.get<std::string>();
      EXPECT_NE(message.find("could not be saved"), std::string::npos) << message;
      EXPECT_NE(message.find("no folder"), std::string::npos) << message;
    }
    // The exit's save meets a changed store that has nowhere to go: it must neither write nor add
    // a report.
    stores.save_changed_stores();
  }
  EXPECT_EQ(reports.size(), 1u) << "said once, when the store opened";
  EXPECT_TRUE(folder_entries(cwd.path).empty()) << "nothing written where the program runs";
}

TEST(StoreSave, TheNewFileIsCompleteOnDiskBeforeItReplacesTheOld) {
  TempDir dir;
  const std::string old_text = R"({"quitType":"terminate","globalShortCut":"disabled"})";
  write_file(dir.path / kName, old_text);

  std::optional<std::string> target_at_replace;
  std::optional<std::string> temp_at_replace;
  fs::path temp_path;
  StoreOptions options = no_autosave();
  // Called once the new content has been written and before it takes the store's name, the only
  // moment when both files can be compared. It then does the real rename so that the save
  // completes.
  options.replace = [&](const fs::path& from, const fs::path& to) {
    temp_path = from;
    target_at_replace = read_file(to);
    temp_at_replace = read_file(from);
    return platform::rename_file(from, to);
  };
  StoreRegistry stores(options);
  auto store = stores.open(dir.str(), kName);
  ASSERT_TRUE(store->set("quitType", "background").ok);
  ASSERT_TRUE(store->save().ok);

  // Within one file system a rename replaces the target in one step, so a reader finds either the
  // old file or the new one. Across file systems it would fail.
  EXPECT_EQ(temp_path.parent_path(), dir.path) << "a rename stays within one file system";
  EXPECT_EQ(target_at_replace, old_text) << "the old file is untouched until the rename";
  ASSERT_TRUE(temp_at_replace);
  EXPECT_EQ(StoreValue::parse(*temp_at_replace),
            StoreValue::parse(R"({"quitType":"background","globalShortCut":"disabled"})"));
  EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{kName});

  struct stat info {};
  ASSERT_EQ(::stat((dir.path / kName).c_str(), &info), 0);
  // Only the owner may read or write the settings. The mask drops the file type bits that st_mode
  // also holds.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(StoreSave, ASaveThatStopsBeforeTheRenameLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string old_text = R"({"quitType":"terminate","keep":{"a":1}})";
  write_file(dir.path / kName, old_text);
  {
    StoreOptions options = no_autosave();
    // Fails the last step, after the new content has been written, with the cause in errno.
    options.replace = [](const fs::path&, const fs::path&) {
      errno = EIO;
      return false;
    };
    StoreRegistry stores(options);
    auto store = stores.open(dir.str(), kName);
    // Stays unsaved to the end of this scope. Should the store write again as it closes, it would
    // go through the same failing hook, so the old file must still be whole afterwards.
    ASSERT_TRUE(store->set("quitType", "background").ok);
    platform::SaveResult result = store->save();
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(read_file(dir.path / kName), old_text);
    // The store removes its own temporary file when the rename fails.
    EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{kName}) << "no temporary left";
    // The change is still in memory for the native readers.
    EXPECT_EQ(store_get_string_in(stores, dir.str(), "quitType"), "background");
  }
  // The next process reads the old settings, all of them.
  StoreRegistry next(no_autosave());
  EXPECT_EQ(store_get_string_in(next, dir.str(), "quitType"), "terminate");
  // A member that was not touched is checked too, since a partly written file could still have a
  // readable quitType.
  EXPECT_EQ(next.open(dir.str(), kName)->get("keep"), StoreValue::parse(R"({"a":1})"));
}

TEST(StoreSave, ATemporaryFileLeftByACrashIsIgnoredAndReplaced) {
  TempDir dir;
  write_file(dir.path / kName, R"({"quitType":"terminate"})");
  // Cut off in the middle of a value, as a crash during writing would leave it. The content must
  // never be read as settings, and the save must cope with the name being taken.
  write_file(dir.path / (std::string(kName) + ".tmp"), R"({"quitType":"backgr)");
  StoreRegistry stores(no_autosave());
  EXPECT_EQ(store_get_string_in(stores, dir.str(), "quitType"), "terminate");
  auto store = stores.open(dir.str(), kName);
  ASSERT_TRUE(store->set("globalShortCut", "enabled").ok);
  ASSERT_TRUE(store->save().ok);
  EXPECT_EQ(read_file(dir.path / kName), R"({"quitType":"terminate","globalShortCut":"enabled"})");
  EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{kName});
}

TEST(StoreSave, ALinkPlantedAsTheTemporaryFileIsNotFollowed) {
  TempDir dir;
  TempDir outside;
  const fs::path victim = outside.path / "victim";
  write_file(victim, "precious");
  // Writing to this name through the link would overwrite the victim, and renaming it would then
  // put a link at the store's name. The checks below rule out both.
  fs::create_symlink(victim, dir.path / (std::string(kName) + ".tmp"));

  StoreRegistry stores(no_autosave());
  auto store = stores.open(dir.str(), kName);
  ASSERT_TRUE(store->set("quitType", "answer").ok);
  ASSERT_TRUE(store->save().ok);
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path / kName)));
  EXPECT_EQ(read_file(dir.path / kName), R"({"quitType":"answer"})");
}

// The process ends without destroying its stores: the exit's save is all that writes the changes
// whose autosave never ran, and it leaves alone a store with nothing unsaved.
TEST(StoreSave, TheExitSaveWritesPendingChangesAndLeavesUnchangedStoresAlone) {
  TempDir changed;
  TempDir untouched;
  write_file(untouched.path / kName, R"({"quitType":"terminate"})");
  ManualScheduler scheduler;
  StoreRegistry stores(manual_options(scheduler));
  auto store = stores.open(changed.str(), kName);
  ASSERT_TRUE(store->set("quitType", "answer").ok);
  // Reading opens the second store in the same registry, so the exit's save has to consider it,
  // but nothing in it has changed.
  EXPECT_EQ(store_get_string_in(stores, untouched.str(), "quitType"), "terminate");
  // A marker: if the exit's save rewrote this store from memory, "terminate" would be back in the
  // file.
  write_file(untouched.path / kName, R"({"quitType":"another writer"})");
  // The autosave is queued and never run, so what appears in the file comes from the exit's save.
  ASSERT_EQ(scheduler.tasks.size(), 1u);

  stores.save_changed_stores();
  EXPECT_EQ(read_file(changed.path / kName), R"({"quitType":"answer"})");
  EXPECT_EQ(read_file(untouched.path / kName), R"({"quitType":"another writer"})");
  EXPECT_EQ(folder_entries(changed.path), std::vector<std::string>{kName});
}

TEST(StoreSave, AMissingDataFolderIsCreated) {
  TempDir root;
  // Two levels are missing, so creating just the last folder would not be enough.
  const fs::path data = root.path / "share" / "com.tarova-didi";
  StoreRegistry stores(no_autosave());
  auto store = stores.open(data.string(), kName);
  ASSERT_TRUE(store->set("quitType", "answer").ok);
  ASSERT_TRUE(store->save().ok);
  EXPECT_EQ(read_file(data / kName), R"({"quitType":"answer"})");
}

TEST(StoreSave, AChangeThatWouldPassTheSizeCapIsRefusedAndTheStoreStaysSavable) {
  TempDir dir;
  write_file(dir.path / kName, R"({"quitType":"terminate","globalShortCut":"disabled"})");
  StoreRegistry stores(no_autosave());
  auto store = stores.open(dir.str(), kName);
  // The file as it would be with "pad" holding n bytes of text: the object, the key, the quotes.
  const std::size_t room =
      platform::kStoreMaxBytes -
      std::string(R"({"quitType":"terminate","globalShortCut":"disabled","pad":""})").size();

  struct Case {
    const char* name;
    std::string key;
    StoreValue value;
    bool accepted;
  };
  // The rows run in order on one store. The object with an empty pad is 61 bytes, so room is the
  // cap less 61. One byte more is refused, and exactly room fills the file to the cap. Then even a
  // tiny member is refused, and so is growing quitType, which would make cap + room - 9 bytes.
  // Shrinking pad is allowed and frees the space again.
  const std::vector<Case> cases = {
      {"a new member one byte too large", "pad", std::string(room + 1, 'x'), false},
      {"a new member that fills the store exactly", "pad", std::string(room, 'x'), true},
      {"any further member", "more", "x", false},
      {"an existing member grown past the cap", "quitType", std::string(room, 'y'), false},
      {"an existing member that shrinks", "pad", "small", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing member is taken as null here, so a refused new member must still read as null
    // afterwards.
    const StoreValue before = store->get(c.key).value_or(nullptr);
    const auto result = store->set(c.key, c.value);
    EXPECT_EQ(result.ok, c.accepted);
    EXPECT_EQ(result.error.empty(), c.accepted);
    EXPECT_EQ(store->get(c.key).value_or(nullptr), c.accepted ? c.value : before);
    // Saving after each row shows that the change was weighed before it was stored; otherwise the
    // content in memory would be too large to write from then on.
    ASSERT_TRUE(store->save().ok) << "a store that refused a change still saves";
  }
  EXPECT_EQ(read_file(dir.path / kName),
            R"({"quitType":"terminate","globalShortCut":"disabled","pad":"small"})")
      << "the refused members left nothing behind, and the others kept their places";
}

// ---- Autosave ----

TEST(StoreAutosave, SavesOnceAfterTheLastOfSeveralChanges) {
  TempDir dir;
  ManualScheduler scheduler;
  int writes = 0;
  StoreOptions options = manual_options(scheduler);
  // Each completed write ends in one rename, so counting the renames counts the writes, including
  // any that would leave the same text.
  options.replace = [&](const fs::path& from, const fs::path& to) {
    ++writes;
    return platform::rename_file(from, to);
  };
  StoreRegistry stores(options);
  auto store = stores.open(dir.str(), kName);
  ASSERT_TRUE(store->set("quitType", "background").ok);
  ASSERT_TRUE(store->set("globalShortCut", "disabled").ok);
  // Each change queues a task of its own instead of moving the earlier one; whether a task still
  // has work is decided when it runs.
  ASSERT_EQ(scheduler.tasks.size(), 2u);
  for (const auto& task : scheduler.tasks) EXPECT_EQ(task.delay, std::chrono::milliseconds(100));

  scheduler.tasks[0].run();  // a later change is pending: this one waits for it
  // The first task finds that a second change came after its own and leaves the write to the
  // second task, so two changes cost one write.
  EXPECT_EQ(writes, 0);
  EXPECT_FALSE(fs::exists(dir.path / kName));
  scheduler.tasks[1].run();
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(read_file(dir.path / kName),
            R"({"quitType":"background","globalShortCut":"disabled"})");
  scheduler.tasks[1].run();  // nothing new to write
  EXPECT_EQ(writes, 1);
}

TEST(StoreAutosave, AnExplicitSaveMakesThePendingAutosaveUnnecessary) {
  TempDir dir;
  ManualScheduler scheduler;
  int writes = 0;
  StoreOptions options = manual_options(scheduler);
  options.replace = [&](const fs::path& from, const fs::path& to) {
    ++writes;
    return platform::rename_file(from, to);
  };
  StoreRegistry stores(options);
  auto store = stores.open(dir.str(), kName);
  ASSERT_TRUE(store->set("quitType", "answer").ok);
  ASSERT_TRUE(store->save().ok);
  ASSERT_EQ(scheduler.tasks.size(), 1u);
  // The task cannot be taken back, so it still runs, finds nothing unsaved and writes nothing: the
  // count stays at the one explicit save.
  scheduler.tasks[0].run();
  EXPECT_EQ(writes, 1);
}

TEST(StoreAutosave, ChangesNotYetSavedAreWrittenWhenTheStoreCloses) {
  TempDir dir;
  ManualScheduler scheduler;
  {
    StoreRegistry stores(manual_options(scheduler));
    // The pointer to the store is released at the end of this statement, so the registry holds the
    // store until the scope ends, and closing does the write.
    ASSERT_TRUE(stores.open(dir.str(), kName)->set("quitType", "terminate").ok);
    EXPECT_FALSE(fs::exists(dir.path / kName));
  }
  EXPECT_EQ(read_file(dir.path / kName), R"({"quitType":"terminate"})");
  // The queued task outlives the store, as a real timer could, so it must not depend on the store
  // still existing.
  ASSERT_EQ(scheduler.tasks.size(), 1u);
  scheduler.tasks[0].run();  // the store is gone: nothing happens
}

// ---- The pages' service ----

// A save waits for the disk, so it never writes on the thread that handles the page's call: the
// answer comes from the saving thread once the file is written, and the autosave goes the same way.
TEST(StoreService, SavesWriteOnTheSaveRunnerAndAnswerWhenWritten) {
  TempDir dir;
  ManualScheduler autosave;
  std::vector<std::function<void()>> saves;
  StoreOptions options = manual_options(autosave);
  // Collects the work instead of running it, so the test plays the saving thread and decides when
  // the write happens.
  options.run_save = [&saves](std::function<void()> work) { saves.push_back(std::move(work)); };
  StoreRegistry stores(options);

  ASSERT_TRUE(
      call(stores, dir.str(), "set", {{"path", kName}, {"key", "quitType"}, {"value", "terminate"}})
          .ok);
  // Built by hand because call() expects an answer before it returns, and this one comes only when
  // the queued work runs.
  auto invocation = std::make_shared<FakeInvocation>("plugin:store|save", file_args().dump());
  platform::handle_store_command(stores, dir.str(), invocation);
  EXPECT_EQ(invocation->answers, 0);
  EXPECT_FALSE(fs::exists(dir.path / kName));
  // Just the explicit save. The autosave from the set above is waiting in the scheduler and has
  // not reached this queue.
  ASSERT_EQ(saves.size(), 1u);
  saves[0]();
  EXPECT_EQ(invocation->answers, 1);
  EXPECT_TRUE(invocation->ok);
  EXPECT_EQ(read_file(dir.path / kName), R"({"quitType":"terminate"})");

  ASSERT_TRUE(
      call(stores, dir.str(), "set", {{"path", kName}, {"key", "quitType"}, {"value", "answer"}})
          .ok);
  ASSERT_EQ(autosave.tasks.size(), 2u);
  // The latest autosave, since the explicit save has already covered the earlier one.
  autosave.tasks.back().run();
  ASSERT_EQ(saves.size(), 2u) << "the autosave hands its write over too";
  // Running the autosave only queued its write; the file keeps the first value until the queued
  // work runs.
  EXPECT_EQ(read_file(dir.path / kName), R"({"quitType":"terminate"})");
  saves[1]();
  EXPECT_EQ(read_file(dir.path / kName), R"({"quitType":"answer"})");
}

TEST(StoreService, PageWritesAreSeenByNativeReadsAtOnceAndAfterASave) {
  TempDir dir;
  StoreRegistry stores(no_autosave());
  const std::string data = dir.str();

  Reply loaded = call(stores, data, "load", file_args());
  ASSERT_TRUE(loaded.ok);
  // A successful load answers with the store's name, which the page sends back as "path" in its
  // later calls.
  EXPECT_EQ(loaded.value, kName);

  struct Step {
    StoreValue value;
    std::string native;  // what store_get_string reads right after the page's set
  };
  // Values that are not strings are stored and come back to the page as they are, while the native
  // reader gives "" for them. The braces around "a" and "b" make the object {"a":"b"}. The table
  // ends on a string because the last value is the one saved below.
  const std::vector<Step> steps = {
      {"disabled", "disabled"}, {"enabled", "enabled"},   {5, ""}, {nullptr, ""},
      {{{"a", "b"}}, ""},       {"disabled", "disabled"},
  };
  for (const auto& step : steps) {
    StoreValue args = file_args();
    args["key"] = "globalShortCut";
    args["value"] = step.value;
    ASSERT_TRUE(call(stores, data, "set", args).ok);
    EXPECT_EQ(store_get_string_in(stores, data, "globalShortCut"), step.native) << step.value;
    Reply got = call(stores, data, "get", {{"path", kName}, {"key", "globalShortCut"}});
    EXPECT_EQ(got.value, StoreValue({{"exists", true}, {"value", step.value}}));
  }
  EXPECT_FALSE(fs::exists(dir.path / kName)) << "nothing is written before a save";

  ASSERT_TRUE(call(stores, data, "save", file_args()).ok);
  // A second registry on the same folder stands for the next start of the program; the first one
  // would answer from memory and prove nothing about the file.
  StoreRegistry next_process(no_autosave());
  EXPECT_EQ(store_get_string_in(next_process, data, "globalShortCut"), "disabled");
  Reply again = call(next_process, data, "get", {{"path", kName}, {"key", "globalShortCut"}});
  EXPECT_EQ(again.value, StoreValue({{"exists", true}, {"value", "disabled"}}));
}

TEST(StoreService, GetTellsAMissingKeyFromAStoredNull) {
  TempDir dir;
  write_file(dir.path / kName, R"({"quitType":null})");
  StoreRegistry stores(no_autosave());
  // Both answers carry a null value, so "exists" is the only thing that tells them apart.
  EXPECT_EQ(call(stores, dir.str(), "get", {{"path", kName}, {"key", "quitType"}}).value,
            StoreValue({{"exists", true}, {"value", nullptr}}));
  EXPECT_EQ(call(stores, dir.str(), "get", {{"path", kName}, {"key", "globalShortCut"}}).value,
            StoreValue({{"exists", false}, {"value", nullptr}}));
}

TEST(StoreService, OtherFileNamesAndPathsAreRefusedAndNothingIsWritten) {
  TempDir root;
  // One level below root, so a name such as "../tarova-didi-store.bin" would end up in root, where
  // the listing at the end would show it.
  const fs::path data = root.path / "data";
  fs::create_directory(data);
  StoreRegistry stores(no_autosave());
  // The entry built with a length of 23 is the 21 characters of the right name, a zero byte and an
  // x; compared as a C string it would look equal. The last three entries are not strings at all,
  // and the array holds the right name to show that it is not unwrapped.
  const std::vector<StoreValue> names = {
      "../tarova-didi-store.bin",
      "../../x",
      "/tmp/tarova-didi-store.bin",
      (root.path / "tarova-didi-store.bin").string(),
      "sub/tarova-didi-store.bin",
      "./tarova-didi-store.bin",
      "tarova-didi-store.bin/",
      "tarova-didi-store.bin.tmp",
      std::string("tarova-didi-store.bin\0x", 23),
      "TAROVA-DIDI-STORE.BIN",
      "other.bin",
      "..",
      "",
      5,
      nullptr,
      StoreValue::array({kName}),
  };
  for (const auto& name : names) {
    for (const char* command : {"load", "get", "set", "save"}) {
      // The same full set of arguments serves all four commands, so the path is the only thing
      // left to refuse.
      StoreValue args = {{"path", name}, {"key", "quitType"}, {"value", "terminate"}};
      Reply reply = call(stores, data.string(), command, args);
      EXPECT_FALSE(reply.ok) << command << " " << name.dump();
      EXPECT_TRUE(reply.value.is_string()) << "a rejection carries a message";
    }
  }
  EXPECT_EQ(folder_entries(root.path), std::vector<std::string>{"data"});
  EXPECT_TRUE(folder_entries(data).empty());
}

// A registry that was never told the store file's name opens nothing: every call is refused and
// says why, and a name set later makes the same calls work.
TEST(StoreService, WithoutAStoreFileNameEveryCallIsRefusedSayingSo) {
  TempDir dir;
  StoreOptions options = no_autosave();
  options.file_name.clear();
  StoreRegistry stores(options);
  EXPECT_EQ(stores.open(dir.str(), kName), nullptr);
  // An unset name must not match an empty one, or a page could open a store by sending "".
  EXPECT_EQ(stores.open(dir.str(), ""), nullptr);
  for (const char* command : {"load", "get", "set", "save"}) {
    StoreValue args = {{"path", kName}, {"key", "quitType"}, {"value", "terminate"}};
    Reply reply = call(stores, dir.str(), command, args);
    EXPECT_FALSE(reply.ok) << command;
    ASSERT_TRUE(reply.value.is_string()) << command;
    EXPECT_NE(reply.value.get<std::string>().find("no settings store"), std::string::npos)
        << reply.value.dump();
  }
  EXPECT_TRUE(folder_entries(dir.path).empty());

  // Works on the same registry after the refusals above, so a refused open is not remembered as a
  // failure.
  stores.set_file_name(kName);
  EXPECT_EQ(stores.file_name(), kName);
  EXPECT_EQ(call(stores, dir.str(), "load", file_args()).value, StoreValue(kName));
}

TEST(StoreService, MalformedCallsAreRejectedWithAMessage) {
  TempDir dir;
  StoreRegistry stores(no_autosave());
  struct Case {
    std::string command;
    std::string args;
  };
  // 80 levels inside the value: refused when it is set, so the store does not come to hold content
  // that it would refuse to read back.
  const std::string deep_value = std::string(80, '[') + std::string(80, ']');
  // The rows cover arguments that are not JSON, not an object, or lack the path; a key that is
  // missing or not a string; a set without a value, which differs from a set to null; a value
  // nested too deep; and three commands the service does not offer.
  const std::vector<Case> cases = {
      {"plugin:store|load", "not json"},
      {"plugin:store|load", "[\"tarova-didi-store.bin\"]"},
      {"plugin:store|load", "{}"},
      {"plugin:store|get", R"({"path":"tarova-didi-store.bin"})"},
      {"plugin:store|get", R"({"path":"tarova-didi-store.bin","key":1})"},
      {"plugin:store|set", R"({"path":"tarova-didi-store.bin","value":"x"})"},
      {"plugin:store|set", R"({"path":"tarova-didi-store.bin","key":"quitType"})"},
      {"plugin:store|set",
       R"({"path":"tarova-didi-store.bin","key":"quitType","value":)" + deep_value + "}"},
      {"plugin:store|delete", R"({"path":"tarova-didi-store.bin","key":"quitType"})"},
      {"plugin:store|clear", R"({"path":"tarova-didi-store.bin"})"},
      {"plugin:store|keys", R"({"path":"tarova-didi-store.bin"})"},
  };
  for (const auto& c : cases) {
    auto invocation = std::make_shared<FakeInvocation>(c.command, c.args);
    platform::handle_store_command(stores, dir.str(), invocation);
    EXPECT_EQ(invocation->answers, 1) << c.command << " " << c.args;
    EXPECT_FALSE(invocation->ok) << c.command << " " << c.args;
    EXPECT_TRUE(StoreValue::parse(invocation->reply, nullptr, false).is_string()) << c.args;
  }
  // None of the refused sets left a value behind, though several rows name quitType.
  EXPECT_EQ(store_get_string_in(stores, dir.str(), "quitType"), "");
  EXPECT_TRUE(folder_entries(dir.path).empty());
}

TEST(StoreService, ASaveThatFailsIsRejected) {
  TempDir dir;
  StoreOptions options = no_autosave();
  // Fails the rename as a full disk would. The page must hear of it, since the value is still in
  // memory and reads would look fine.
  options.replace = [](const fs::path&, const fs::path&) {
    errno = ENOSPC;
    return false;
  };
  StoreRegistry stores(options);
  ASSERT_TRUE(
      call(stores, dir.str(), "set", {{"path", kName}, {"key", "quitType"}, {"value", "terminate"}})
          .ok);
  Reply saved = call(stores, dir.str(), "save", file_args());
  EXPECT_FALSE(saved.ok);
  EXPECT_TRUE(saved.value.is_string());
}

TEST(StoreService, ASetPastTheSizeCapIsRejectedAndWhatWasSavedStays) {
  TempDir dir;
  write_file(dir.path / kName, R"({"quitType":"background"})");
  StoreRegistry stores(no_autosave());
  const std::string data = dir.str();
  auto set = [&](const char* key, StoreValue value) {
    return call(stores, data, "set", {{"path", kName}, {"key", key}, {"value", std::move(value)}});
  };
  // The value alone is as long as the cap, so with any key it is over.
  Reply refused = set("history", std::string(platform::kStoreMaxBytes, 'x'));
  EXPECT_FALSE(refused.ok);
  ASSERT_TRUE(refused.value.is_string());
  EXPECT_NE(refused.value.get<std::string>().find("not set"), std::string::npos) << refused.value;
  EXPECT_EQ(call(stores, data, "get", {{"path", kName}, {"key", "history"}}).value,
            StoreValue({{"exists", false}, {"value", nullptr}}));

  // The session goes on: the next change is set and saved as usual.
  ASSERT_TRUE(set("quitType", "terminate").ok);
  ASSERT_TRUE(call(stores, data, "save", file_args()).ok);
  // The refused member is not in the file and the later change is, so one oversized value does not
  // block the saves that follow.
  EXPECT_EQ(read_file(dir.path / kName), R"({"quitType":"terminate"})");
}

TEST(StoreService, NativeReadersOnOtherThreadsSeeWholeValues) {
  TempDir dir;
  StoreRegistry stores(no_autosave());
  const std::string data = dir.str();
  const std::vector<std::string> values = {"background", "terminate", "answer"};
  // Shared by the threads without a lock, so both this flag and the counter are atomic.
  std::atomic<bool> done = false;
  std::atomic<int> torn = 0;
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!done) {
        std::string seen = store_get_string_in(stores, data, "quitType");
        // An empty result is expected until the first set has run. Anything else must be one of
        // the three whole words; a mixture of two would be counted.
        if (!seen.empty() && std::find(values.begin(), values.end(), seen) == values.end()) ++torn;
      }
    });
  // Walks through the values in turn (i % 3 gives 0, 1, 2, 0, ...), so neighbouring writes differ
  // in both text and length and a half-made change would show.
  for (int i = 0; i < 3000; ++i)
    call(stores, data, "set", {{"path", kName}, {"key", "quitType"}, {"value", values[i % 3]}});
  done = true;
  // The readers hold references to locals of this test, so they must have ended before it returns
  // and before the count is read.
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn, 0);
}
