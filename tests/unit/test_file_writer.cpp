// The safe file writer: a replaced file holds exactly the bytes and keeps its mode; a symbolic
// link's file is replaced and the link kept; hard links, other owners' files and unwritable
// folders are written in place; a failed write never leaves a half-written or emptied target
// behind.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <variant>

#include "platform/file_beside.hpp"
#include "utils/file_writer.hpp"

namespace {

namespace fs = std::filesystem;
using utils::WriteFailure;
using utils::WriteMethod;
using utils::WriteStage;

constexpr uid_t kNobody = 65534;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void put(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

mode_t mode_of(const fs::path& file) {
  struct stat st;
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return st.st_mode & 07777;
}

// Every name in the folder: a writer that leaves its temporary file behind shows up here.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `body` in a child process and answers its exit code; with `unprivileged` the child first
// becomes "nobody", since permission bits do not stop root.
int in_child(const std::function<int()>& body, bool unprivileged = false) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (unprivileged && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

int code_of(const std::variant<WriteMethod, WriteFailure>& result) {
  if (auto* method = std::get_if<WriteMethod>(&result))
    return *method == WriteMethod::Replaced ? 1 : 2;
  return std::get<WriteFailure>(result).stage == WriteStage::Create ? 3 : 4;
}

class FileWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tarova-writer-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    // Open to the unprivileged child of some cases.
    fs::permissions(dir_, fs::perms::all);
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ignored))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_F(FileWriter, ReplacesWithExactlyTheBytesAndKeepsTheMode) {
  const fs::path target = dir_ / "report.bin";
  std::string bytes("\0\x01\xff text\r\n", 10);
  bytes += std::string(300000, 'x');
  put(target, "an older and much longer content than the new one will be, and then some");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(code_of(utils::write_file_safely(target, bytes)), 1);
  EXPECT_EQ(read(target), bytes);
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"report.bin"});
}

TEST_F(FileWriter, ANewFileTakesTheUsualModeAndEmptyDataGivesAnEmptyFile) {
  const fs::path target = dir_ / "new.txt";
  const mode_t mask = ::umask(022);
  EXPECT_EQ(code_of(utils::write_file_safely(target, "")), 1);
  ::umask(mask);
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(mode_of(target), 0644u);
}

TEST_F(FileWriter, ReplacesTheFileALinkNamesAndKeepsTheLink) {
  const fs::path real = dir_ / "real.txt";
  const fs::path link = dir_ / "link.txt";
  put(real, "old");
  ::chmod(real.c_str(), 0640);
  fs::create_symlink(real, link);
  EXPECT_EQ(code_of(utils::write_file_safely(link, "new bytes")), 1);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), real);
  EXPECT_EQ(read(real), "new bytes");
  EXPECT_EQ(mode_of(real), 0640u);
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"link.txt", "real.txt"}));
}

// Relative links are read from their own folder, through a chain; a link to a missing file
// creates it where the link points; a loop names no file.
TEST_F(FileWriter, FollowsRelativeLinksAndChainsToTheFileTheyName) {
  fs::create_directory(dir_ / "synced");
  fs::create_directory(dir_ / "home");
  put(dir_ / "synced" / "notes.txt", "old");
  fs::create_symlink("../synced/notes.txt", dir_ / "home" / "first");
  fs::create_symlink("first", dir_ / "home" / "second");
  EXPECT_EQ(code_of(utils::write_file_safely(dir_ / "home" / "second", "new")), 1);
  EXPECT_EQ(read(dir_ / "synced" / "notes.txt"), "new");
  EXPECT_EQ(names_in(dir_ / "home"), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(names_in(dir_ / "synced"), std::vector<std::string>{"notes.txt"});

  fs::create_symlink("../synced/later.txt", dir_ / "home" / "dangling");
  EXPECT_EQ(code_of(utils::write_file_safely(dir_ / "home" / "dangling", "made")), 1);
  EXPECT_TRUE(fs::is_symlink(dir_ / "home" / "dangling"));
  EXPECT_EQ(read(dir_ / "synced" / "later.txt"), "made");

  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  auto result = utils::write_file_safely(dir_ / "loop-a", "x");
  ASSERT_TRUE(std::holds_alternative<WriteFailure>(result));
  EXPECT_EQ(std::get<WriteFailure>(result).stage, WriteStage::Create);
  EXPECT_EQ(std::get<WriteFailure>(result).text, "Too many levels of symbolic links (os error 40)");
}

TEST_F(FileWriter, WritesAFileWithSeveralNamesInPlace) {
  const fs::path first = dir_ / "first.txt";
  const fs::path second = dir_ / "second.txt";
  put(first, "old");
  fs::create_hard_link(first, second);
  EXPECT_EQ(code_of(utils::write_file_safely(first, "shared")), 2);
  EXPECT_EQ(read(second), "shared");
}

TEST_F(FileWriter, InAFolderWithoutWriteAccessWritesAnExistingFileInPlace) {
  const fs::path folder = dir_ / "locked";
  fs::create_directory(folder);
  const fs::path target = folder / "open.txt";
  put(target, "old content");
  fs::permissions(target, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                              ~fs::perms::others_exec);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
  }
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  EXPECT_EQ(in_child([&] { return code_of(utils::write_file_safely(target, "new")); }, true), 2);
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"open.txt"});
}

TEST_F(FileWriter, ACreateThatCannotWorkChangesNothingAndSaysWhy) {
  const fs::path folder = dir_ / "locked";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  EXPECT_EQ(in_child(
                [&] {
                  auto result = utils::write_file_safely(folder / "new.txt", "x");
                  auto* failure = std::get_if<WriteFailure>(&result);
                  return failure && failure->text == "Permission denied (os error 13)" ? 3 : 0;
                },
                true),
            3);
  EXPECT_TRUE(names_in(folder).empty());

  for (const fs::path& target : {dir_ / "missing" / "file.txt", fs::path()}) {
    auto result = utils::write_file_safely(target, "x");
    ASSERT_TRUE(std::holds_alternative<WriteFailure>(result)) << target;
    EXPECT_EQ(std::get<WriteFailure>(result).stage, WriteStage::Create);
    EXPECT_EQ(std::get<WriteFailure>(result).text, "No such file or directory (os error 2)");
  }
}

TEST_F(FileWriter, AFailedWriteLeavesTheTargetAsItWas) {
  const fs::path target = dir_ / "kept.txt";
  put(target, "the old content");
  // Files may grow to 64 bytes only: the temporary file cannot take the new content.
  const int code = in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 91;
    return code_of(utils::write_file_safely(target, std::string(1000, 'n')));
  });
  EXPECT_EQ(code, 4);
  EXPECT_EQ(read(target), "the old content");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"kept.txt"});
}

// Each way to the file, where the new bytes cannot all be had: the save fails and the file keeps
// every old byte (a hard link, another owner's file and a locked folder are written in place).
struct NoRoomCase {
  const char* name;
  // Makes the file with its old bytes; answers the name to save to.
  std::function<fs::path(const fs::path& dir, const fs::path& file)> arrange;
  bool unprivileged = false;
};

std::vector<NoRoomCase> no_room_cases() {
  return {
      {"the file itself", [](const fs::path&, const fs::path& file) { return file; }},
      {"a symbolic link",
       [](const fs::path& dir, const fs::path& file) {
         fs::create_symlink(file.filename(), dir / "link");
         return dir / "link";
       }},
      {"a hard link",
       [](const fs::path& dir, const fs::path& file) {
         fs::create_hard_link(file, dir / "second");
         return file;
       }},
      {"a symbolic link to a hard-linked file",
       [](const fs::path& dir, const fs::path& file) {
         fs::create_hard_link(file, dir / "second");
         fs::create_symlink(file, dir / "link");
         return dir / "link";
       }},
      {"another owner's file",
       [](const fs::path&, const fs::path& file) {
         if (::geteuid() == 0) {
           EXPECT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
         }
         return file;
       }},
      {"a folder without write access",
       [](const fs::path& dir, const fs::path& file) {
         ::chmod(file.c_str(), 0666);
         ::chmod(dir.c_str(), 0555);
         return file;
       },
       true},
  };
}

constexpr std::string_view kOldBytes = "the old content, which the user wants to keep";

// A folder of its own for the row, open to all, with `file` holding the old bytes; answers the
// name to save to.
fs::path arrange(const NoRoomCase& row, const fs::path& folder, const fs::path& file) {
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all);
  put(file, std::string(kOldBytes));
  return row.arrange(folder, file);
}

// In a child, files may grow to 64 bytes only; the new content is far larger.
int save_over_the_limit(const fs::path& name, bool unprivileged) {
  return in_child(
      [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64, 64};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 91;
        return code_of(utils::write_file_safely(name, std::string(1000, 'n')));
      },
      unprivileged);
}

TEST_F(FileWriter, NoWayToTheFileLosesItsBytesWhenTheNewOnesDoNotFit) {
  for (const auto& row : no_room_cases()) {
    SCOPED_TRACE(row.name);
    const fs::path folder = dir_ / row.name;
    const fs::path file = folder / "kept.txt";
    const fs::path name = arrange(row, folder, file);
    EXPECT_EQ(save_over_the_limit(name, row.unprivileged), 4);
    EXPECT_EQ(read(file), kOldBytes);
    for (const auto& entry : names_in(folder)) EXPECT_FALSE(entry.starts_with(".save-")) << entry;
  }
}

// A real full disk: a small file system of its own, in a mount namespace of the child's own.
TEST_F(FileWriter, OnAFullDiskNoWayToTheFileLosesItsBytes) {
  const int code = in_child([&] {
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (::mount("tarova-test", dir_.c_str(), "tmpfs", 0, "size=256k") != 0) return 77;
    int failures = 0;
    for (const auto& row : no_room_cases()) {
      const fs::path file = dir_ / row.name / "kept.txt";
      const fs::path name = arrange(row, dir_ / row.name, file);
      // What is left of the disk after the filler: less than the new bytes.
      {
        std::ofstream filler(dir_ / "filler", std::ios::binary | std::ios::app);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
      }
      fs::resize_file(dir_ / "filler", fs::file_size(dir_ / "filler") - 16384);
      const int result =
          in_child([&] { return code_of(utils::write_file_safely(name, std::string(65536, 'n'))); },
                   row.unprivileged);
      if (result != 4 || read(file) != kOldBytes) {
        std::fprintf(stderr, "%s: code %d, file now %zu bytes\n", row.name, result,
                     read(file).size());
        ++failures;
      }
      fs::remove(dir_ / "filler");
    }
    return failures;
  });
  if (code == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(code, 0);
}

// The steps of a file that someone else writes (a download): made beside the target with the
// target's mode, it takes the target's name only when it is complete, and a rename that cannot
// happen leaves the target as it was and nothing beside it.
TEST_F(FileWriter, AFileBesideTakesTheTargetsModeAndThenItsName) {
  const fs::path target = dir_ / "report.docx";
  put(target, "old");
  ::chmod(target.c_str(), 0640);
  auto beside =
      platform::create_file_beside(target, platform::replacement_mode_of(target), ".part-");
  ASSERT_TRUE(beside);
  EXPECT_EQ(beside->path.parent_path(), dir_);
  EXPECT_TRUE(beside->path.filename().string().starts_with(".part-")) << beside->path;
  EXPECT_EQ(mode_of(beside->path), 0640u);
  ASSERT_EQ(::write(beside->fd, "new", 3), 3);
  ::close(beside->fd);
  EXPECT_EQ(read(target), "old") << "untouched until it is complete";
  EXPECT_EQ(platform::replace_with(beside->path, target), 0);
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"report.docx"});

  // Over a folder: the rename fails, the file beside goes, the folder stays.
  fs::create_directory(dir_ / "folder");
  beside = platform::create_file_beside(dir_ / "folder", platform::new_file_mode(), ".part-");
  ASSERT_TRUE(beside);
  ::close(beside->fd);
  EXPECT_NE(platform::replace_with(beside->path, dir_ / "folder"), 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"folder", "report.docx"}));
}

TEST(FileWriterDevice, ADeviceIsWrittenInPlaceAndItsErrorReported) {
  auto result = utils::write_file_safely("/dev/full", "bytes");
  ASSERT_TRUE(std::holds_alternative<WriteFailure>(result));
  EXPECT_EQ(std::get<WriteFailure>(result).stage, WriteStage::Write);
  EXPECT_EQ(std::get<WriteFailure>(result).text, "No space left on device (os error 28)");
}

}  // namespace
