/*
 * Exercises how an update package's archive is turned into files: safe_member_name maps one
 * member's name to a relative path or refuses it, and extract_package unpacks a whole gzip tar
 * into a folder and returns a Status. The archives are built in memory with make_tar_gz and
 * unpacked into a scratch folder of their own, so cases cannot influence each other. The tests
 * look at the returned error and, where files matter, at what is on disk afterwards. The two size
 * tests pass a small max_total_bytes instead of relying on the default.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures/updater/updater_test_support.hpp"
#include "platform/core/updater/package_archive.hpp"

namespace platform::updater {
namespace {

namespace fs = std::filesystem;
using updater_test::Member;
using Kind = updater_test::Member::Kind;

TEST(UpdaterArchive, NamesStayInsideTheirFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> expected;
  };
  // An empty result and nullopt differ: "./" names the folder itself and gives "", while the empty
  // name is refused. "a/.." is refused although it would resolve to the folder itself, so a ".."
  // part is not cancelled against the part before it. Parts are compared whole, which lets
  // "..hidden" through.
  const std::vector<Case> cases = {
      {"bin/tarova-didi", "bin/tarova-didi"},
      {"./bin//tarova-didi", "bin/tarova-didi"},
      {"./", ""},
      {"share/", "share"},
      {"a/./b", "a/b"},
      {"..", std::nullopt},
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a/..", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"", std::nullopt},
      {"..hidden/file", "..hidden/file"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_member_name(c.name), c.expected) << c.name;
}

TEST(UpdaterArchive, UnpacksFilesAndFoldersKeepingOnlyTheExecuteBits) {
  updater_test::TempDir dir;
  const auto out = dir.path() / "out";
  fs::create_directory(out);
  // The modes are chosen to lose something: 04777 must drop setuid and the write bits of group and
  // others, and 0666 must come out as 0644. No folder members exist for nested/deep, so unpacking
  // has to make the parents itself.
  const auto package = updater_test::make_tar_gz({
      {"./bin/", Kind::kDir, "", 0700, ""},
      {"./bin/tool", Kind::kFile, "#!/bin/sh\n", 04777, ""},
      {"./data.txt", Kind::kFile, "data", 0666, ""},
      {"./nested/deep/file", Kind::kFile, "deep", 0600, ""},
  });
  const auto status = extract_package(package, out);
  ASSERT_TRUE(status.ok()) << status.failure().message();
  EXPECT_EQ(updater_test::read_text(out / "nested/deep/file"), "deep");
  // The struct keyword is needed because stat is also the name of the function called below.
  struct stat info {};
  ASSERT_EQ(stat((out / "bin/tool").c_str(), &info), 0);
  // Masking with 07777 rather than 0777 keeps the setuid, setgid and sticky bits in view, so a
  // result of 04755 would fail here.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(stat((out / "data.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  ASSERT_EQ(stat((out / "bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST(UpdaterArchive, RefusesMembersThatAreNotPlainFilesInsideTheFolder) {
  struct Case {
    const char* name;
    Member member;
  };
  const std::vector<Case> cases = {
      {"parent reference", {"../escaped", Kind::kFile, "x", 0644, ""}},
      {"parent reference inside", {"a/../../escaped", Kind::kFile, "x", 0644, ""}},
      {"absolute name", {"/tmp/escaped-updater-test", Kind::kFile, "x", 0644, ""}},
      {"symbolic link", {"link", Kind::kSymlink, "", 0777, "/etc"}},
      {"relative symbolic link", {"link", Kind::kSymlink, "", 0777, "../.."}},
      {"hard link", {"hard", Kind::kHardlink, "", 0644, "VERSION"}},
      {"character device", {"null", Kind::kCharDevice, "", 0666, ""}},
      {"fifo", {"pipe", Kind::kFifo, "", 0644, ""}},
      {"file as the folder itself", {".", Kind::kFile, "x", 0644, ""}},
  };
  for (const auto& c : cases) {
    updater_test::TempDir dir;
    // Unpacking goes one level below the scratch folder, so a member written to "../escaped" would
    // show up beside "out" in the listing of dir.path().
    const auto out = dir.path() / "out";
    fs::create_directory(out);
    // The refused member stands between two good ones. VERSION gives the hard link an existing
    // target, and "after" shows whether unpacking went on past the refusal.
    const auto package = updater_test::make_tar_gz({{"VERSION", Kind::kFile, "1.5.0\n", 0644, ""},
                                                    c.member,
                                                    {"after", Kind::kFile, "after", 0644, ""}});
    const auto status = extract_package(package, out);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error(), Error::kUnsafeArchiveMember) << c.name;
    EXPECT_EQ(updater_test::folder_names(dir.path()), std::vector<std::string>{"out"}) << c.name;
    // symlink_status looks at the link itself, so a link whose target does not exist would still
    // count as made.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "link"))) << c.name;
    EXPECT_FALSE(fs::exists(out / "after")) << c.name;
  }
  // The absolute name lies outside every scratch folder, so the folder listing in the loop could
  // not show it.
  EXPECT_FALSE(fs::exists("/tmp/escaped-updater-test"));
}

TEST(UpdaterArchive, RefusesWhatIsNotAGzipTarArchive) {
  const auto good = updater_test::make_tar_gz(updater_test::package_members("1.5.0"));
  struct Case {
    const char* name;
    updater_test::Bytes bytes;
  };
  // "cut short" keeps the first half of the compressed bytes. "empty archive" is well formed but
  // has no members, and is expected to fail with the same error as plain text.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"text", updater_test::to_bytes("just text, not an archive")},
      {"cut short", updater_test::Bytes(good.begin(), good.begin() + good.size() / 2)},
      {"empty archive", updater_test::make_tar_gz({})},
  };
  for (const auto& c : cases) {
    updater_test::TempDir dir;
    const auto status = extract_package(c.bytes, dir.path());
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error(), Error::kInvalidPackage)
        << c.name << ": " << status.failure().message();
  }
}

TEST(UpdaterArchive, StopsAtTheUnpackedSizeLimit) {
  updater_test::TempDir dir;
  // One repeated letter compresses to very little, so it is the 65536 unpacked bytes, not the
  // package's own size, that exceed the limit of 1024.
  const auto package =
      updater_test::make_tar_gz({{"big", Kind::kFile, std::string(64 * 1024, 'x'), 0644, ""}});
  const auto status = extract_package(package, dir.path(), {.max_total_bytes = 1024});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), Error::kInvalidPackage);
}

// The bound is on what the members take once written out: a sparse member counts with its holes,
// and the members' sizes add up.
TEST(UpdaterArchive, CountsEachMembersApparentSize) {
  const std::uint64_t limit = 1 << 20;
  // The member carries four bytes of content but declares the apparent size given here; the rest
  // is a hole.
  const auto sparse = [](std::uint64_t apparent) {
    return Member{"hollow", Kind::kSparse, "data", 0644, "", apparent};
  };
  const auto file = [](const char* name, std::size_t size) {
    return Member{name, Kind::kFile, std::string(size, 'x'), 0644, ""};
  };
  struct Case {
    const char* name;
    std::vector<Member> members;
    bool fits;
  };
  // The bound is inclusive: a member of exactly 1048576 bytes fits and one more byte does not. The
  // last case adds 524289 and 524288 to 1048577, one over, though each half alone would fit.
  const std::vector<Case> cases = {
      {"a sparse member far over the bound", {sparse(100ull << 30)}, false},
      {"a sparse member just over it", {sparse(limit + 1)}, false},
      {"a sparse member at it", {sparse(limit)}, true},
      {"two members that fit only apart", {file("a", limit / 2 + 1), file("b", limit / 2)}, false},
  };
  for (const auto& c : cases) {
    updater_test::TempDir dir;
    const auto status = extract_package(updater_test::make_tar_gz(c.members), dir.path(),
                                        {.max_total_bytes = limit});
    EXPECT_EQ(status.ok(), c.fits) << c.name;
    if (c.fits) {
      // file_size reports the length with its holes, so it equals the limit even though only four
      // bytes were given as content.
      EXPECT_EQ(fs::file_size(dir.path() / "hollow"), limit) << c.name;
      EXPECT_EQ(updater_test::read_text(dir.path() / "hollow").substr(0, 4), "data") << c.name;
    } else {
      EXPECT_EQ(status.error(), Error::kInvalidPackage) << c.name;
      // The error code is the same one a broken archive gets, so the message has to show that the
      // size was the reason.
      EXPECT_NE(status.failure().message().find("unpacked size too large"), std::string::npos)
          << c.name << ": " << status.failure().message();
      EXPECT_FALSE(fs::exists(dir.path() / "hollow")) << c.name << ": refused before it is made";
    }
  }
}

}  // namespace
}  // namespace platform::updater
