/*
 * Runs install_package against a scratch prefix that holds one folder per version and a "current"
 * symbolic link naming the one in use. Fixture prepares an installed 1.4.0 and a signed 1.5.0
 * package; a test changes some of its fields, calls install() and compares the error, the link and
 * the folder listing. An install reports its steps in order: verified, unpacked, placed, link
 * prepared, switched, and the interruption test ends a forked child at each of them.
 * remove_stale_versions stands for the next start, which clears what an install left. The last
 * tests cover finding the prefix from a program path and judging whether a prefix is a valid
 * install.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/updater/updater_test_support.hpp"
#include "platform/core/updater/installer.hpp"

namespace platform::updater {
namespace {

namespace fs = std::filesystem;
using updater_test::Bytes;
using updater_test::Member;
using updater_test::TestKey;
using Kind = updater_test::Member::Kind;

// These are plain C strings, but the values they are compared with are std::string or
// std::vector<std::string>, so the comparisons go by text and not by address.
constexpr const char* kRunning = "1.4.0";
constexpr const char* kOffered = "1.5.0";

// An installed 1.4.0 and everything an install of 1.5.0 needs; each case spoils one part.
struct Fixture {
  updater_test::TempDir dir;
  // Built from dir, so dir has to stay declared above it: members are initialised in the order of
  // their declaration.
  fs::path prefix = dir.path() / "prefix";
  TestKey key;
  // Signs in the cases where the signature must not match the configured key; install() passes the
  // public half of key and not of this one.
  TestKey other_key;
  Bytes package = updater_test::make_tar_gz(updater_test::package_members(kOffered));
  std::string signature;
  std::string expected_version = kOffered;
  std::string running_version = kRunning;
  VersionCheck check = updater_test::version_check();

  // The signature is made in the body because it needs both key and package to be ready. A test
  // that changes package afterwards keeps the old signature unless it signs again.
  Fixture() {
    updater_test::make_installed_prefix(prefix, kRunning);
    signature = key.signature_setting(package);
  }

  void repackage(const std::vector<Member>& members) {
    package = updater_test::make_tar_gz(members);
    // Signing again lets the new content get past the signature check, so a refusal comes from
    // what the package holds. A case about tampering must change package directly instead.
    signature = key.signature_setting(package);
  }

  // Builds a new request from the fields as they are now, so a test can change a field and call
  // this again on the same prefix. Without an argument, an empty function is passed and no steps
  // are recorded.
  Status install(const std::function<void(InstallStep)>& reached = {}) {
    // Held in a local so that the text lives until install_package returns, whether the request
    // copies it or only refers to it.
    const auto pubkey = key.pubkey_setting();
    InstallRequest request;
    request.prefix = prefix;
    request.package = package;
    request.pubkey_setting = pubkey;
    request.signature = signature;
    request.expected_version = expected_version;
    request.running_version = running_version;
    // The request holds a pointer into this fixture, so a change to check, such as a shorter
    // self_check_time, takes effect at the next install().
    request.check = &check;
    return install_package(request, reached);
  }

  // Gives the link's stored text and does not resolve it, so a link holding an absolute path would
  // not equal "1.4.0". read_symlink throws when "current" is missing or is no link.
  std::string current() const { return fs::read_symlink(prefix / "current").string(); }

  // The running version is whole and nothing else was left behind.
  void expect_untouched(const std::string& label) const {
    EXPECT_EQ(current(), kRunning) << label;
    // The whole listing is compared, so an extra version folder left in the prefix fails the check
    // just as a missing one does.
    EXPECT_EQ(updater_test::folder_names(prefix), (std::vector<std::string>{kRunning, "current"}))
        << label;
    EXPECT_EQ(updater_test::read_text(prefix / kRunning / "bin/tarova-didi"),
              std::string("old program ") + kRunning)
        << label;
  }
};

TEST(UpdaterInstall, InstallsAGoodPackageBesideTheRunningVersion) {
  Fixture f;
  std::vector<InstallStep> steps;
  const auto status = f.install([&](InstallStep step) { steps.push_back(step); });
  ASSERT_TRUE(status.ok()) << status.failure().message();
  // The full sequence is compared: a step that is skipped, repeated or reported out of order
  // fails.
  EXPECT_EQ(steps, (std::vector<InstallStep>{InstallStep::kVerified, InstallStep::kUnpacked,
                                             InstallStep::kPlaced, InstallStep::kLinkPrepared,
                                             InstallStep::kSwitched}));
  EXPECT_EQ(f.current(), kOffered);
  EXPECT_EQ(updater_test::folder_names(f.prefix),
            (std::vector<std::string>{kRunning, kOffered, "current"}));
  // Reading through "current" shows that the link leads to a folder with the new content, and not
  // just that its text has changed.
  EXPECT_EQ(updater_test::read_text(f.prefix / "current/share/notes.txt"), "notes of 1.5.0");
  EXPECT_EQ(access((f.prefix / "current/bin/tarova-didi").c_str(), X_OK), 0);
  // The old version stays until a later start removes it.
  EXPECT_EQ(updater_test::read_text(f.prefix / kRunning / "bin/tarova-didi"), "old program 1.4.0");
}

TEST(UpdaterInstall, InstallsNothingFromABadPackageOrOffer) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> spoil;
    Error expected;
  };
  // Each case is refused for one reason. The first two differ only in the key id: a foreign id is
  // reported as such, while a foreign signature under our id gets as far as the signature itself.
  // The version cases leave package and signature good and lower only the offer; 1.4.0-rc.1 ranks
  // below 1.4.0.
  const std::vector<Case> cases = {
      {"signed by another key",
       [](Fixture& f) { f.signature = f.other_key.signature_setting(f.package); },
       Error::kKeyIdMismatch},
      {"signed by another key under our key id",
       [](Fixture& f) {
         f.signature = f.other_key.signature_setting(f.package, {.key_id = f.key.key_id()});
       },
       Error::kSignatureMismatch},
      {"tampered package", [](Fixture& f) { f.package[f.package.size() / 2] ^= 0x01; },
       Error::kSignatureMismatch},
      {"legacy signature of another package",
       [](Fixture& f) {
         // The key is the right one here, but the signature covers the single byte "x" instead of
         // the package.
         f.signature = f.key.signature_setting(updater_test::to_bytes("x"), {.prehashed = false});
       },
       Error::kSignatureMismatch},
      {"malformed signature text", [](Fixture& f) { f.signature = "bm90IGEgc2lnbmF0dXJl"; },
       Error::kInvalidSignature},
      {"same version as running", [](Fixture& f) { f.expected_version = kRunning; },
       Error::kNotNewer},
      {"lower version than running", [](Fixture& f) { f.expected_version = "1.3.9"; },
       Error::kNotNewer},
      {"pre-release of the running version", [](Fixture& f) { f.expected_version = "1.4.0-rc.1"; },
       Error::kNotNewer},
      {"package holds another version",
       [](Fixture& f) { f.repackage(updater_test::package_members("1.6.0")); },
       Error::kPackageVersionMismatch},
      {"package without VERSION",
       [](Fixture& f) {
         // A missing VERSION is reported with the same error as a VERSION that names another
         // release.
         f.repackage({{"bin/tarova-didi", Kind::kFile, "x", 0755, ""}});
       },
       Error::kPackageVersionMismatch},
      {"member escaping its folder",
       [](Fixture& f) {
         auto members = updater_test::package_members(kOffered);
         // From a folder directly under the prefix, this name would land on the "current" link
         // itself.
         members.push_back({"../current", Kind::kFile, "x", 0644, ""});
         f.repackage(members);
       },
       Error::kUnsafeArchiveMember},
      {"symbolic link member",
       [](Fixture& f) {
         auto members = updater_test::package_members(kOffered);
         // Followed, this link would send later members under bin/ into the running version's own
         // folder. The insert position needs package_members to give at least two members.
         members.insert(members.begin() + 2, {"bin", Kind::kSymlink, "", 0777, "../1.4.0/bin"});
         f.repackage(members);
       },
       Error::kUnsafeArchiveMember},
      {"signed but cut short",
       [](Fixture& f) {
         // Signed after the cut, so the signature matches and it is left to unpacking to notice
         // the missing 40 bytes.
         f.package.resize(f.package.size() - 40);
         f.signature = f.key.signature_setting(f.package);
       },
       Error::kInvalidPackage},
      {"prefix that is not an install", [](Fixture& f) { fs::remove(f.prefix / "current"); },
       Error::kPrefixNotWritable},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.spoil(f);
    const auto status = f.install();
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error(), c.expected) << c.name << ": " << status.failure().message();
    // The last case removes "current", where current() would throw. There it is enough that the
    // old version folder is still the one entry in the prefix.
    if (fs::is_symlink(f.prefix / "current"))
      f.expect_untouched(c.name);
    else
      EXPECT_EQ(updater_test::folder_names(f.prefix), std::vector<std::string>{kRunning});
  }
}

// A version is switched to only when its program starts: what each case leaves out or spoils would
// have left "current" on a program that never runs.
TEST(UpdaterInstall, InstallsNothingWhoseProgramDoesNotStart) {
  // Takes the usual package and swaps the program's content and mode. The content is moved into
  // the member, so the name may occur once only: a second match would receive a moved-from string.
  const auto with_program = [](std::string content, unsigned mode = 0755) {
    auto members = updater_test::package_members(kOffered);
    for (auto& member : members)
      if (member.name == "./bin/tarova-didi") {
        member.content = std::move(content);
        member.mode = mode;
      }
    return members;
  };
  const auto without = [](const std::string& name) {
    auto members = updater_test::package_members(kOffered);
    // The name must be spelled as package_members spells it, with the leading "./". Another
    // spelling removes nothing, and the case then fails because the install succeeds.
    std::erase_if(members, [&](const Member& member) { return member.name == name; });
    return members;
  };
  struct Case {
    const char* name;
    std::vector<Member> members;
    const char* reason;
  };
  // Each reason is looked for as a part of the failure's detail, so it may leave out text around
  // it. The literal after \x7f is split because a hex escape takes in every hex digit that
  // follows, and the E of ELF is one.
  const std::vector<Case> cases = {
      {"no program", without("./bin/tarova-didi"), "bin/tarova-didi is missing"},
      {"a program that may not run", with_program("#!/bin/sh\necho 1.5.0\n", 0644),
       "is not executable"},
      {"a folder in the program's place",
       [&] {
         auto members = without("./bin/tarova-didi");
         members.push_back({"./bin/tarova-didi/", Kind::kDir, "", 0755, ""});
         return members;
       }(),
       "is not a regular file"},
      {"a file it needs missing", without("./share/notes.txt"), "share/notes.txt is missing"},
      {"a program that fails", with_program("#!/bin/sh\necho broken >&2\nexit 3\n"),
       "ended with status 3 (broken)"},
      {"a program killed at start", with_program("#!/bin/sh\nkill -9 $$\n"), "ended by signal 9"},
      {"a program that is no program",
       with_program("\x7f"
                    "ELF garbage"),
       "ended with status"},
      {"a program of another version", with_program("#!/bin/sh\necho 1.4.0\n"),
       "answered \"1.4.0\" instead of 1.5.0"},
      {"a program that ignores the option and runs on", with_program("#!/bin/sh\nexec sleep 30\n"),
       "no answer within 300 ms"},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Set for all cases, but aimed at the last one: its program sleeps for 30 seconds, so the
    // limit decides, and the expected reason quotes the 300 ms. Changing the time means changing
    // that text.
    f.check.self_check_time = std::chrono::milliseconds(300);
    f.repackage(c.members);
    const auto status = f.install();
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error(), Error::kProgramCheckFailed) << c.name;
    // Every case ends in the same error code, so the detail is what shows that the program was
    // refused for the intended reason.
    EXPECT_NE(status.failure().detail.find(c.reason), std::string::npos)
        << c.name << ": " << status.failure().message();
    f.expect_untouched(c.name);
  }
  Fixture unnamed;
  // An empty check gives the install nothing to judge the program by. It has to refuse then,
  // rather than switch to a program nobody tried.
  unnamed.check = {};
  EXPECT_EQ(unnamed.install().error(), Error::kProgramCheckFailed) << "nothing to check by";
  unnamed.expect_untouched("nothing to check by");
}

// A second install of the version that "current" already names (the restart has not come yet)
// checks it again; one that no longer starts gives "current" back to the running version.
TEST(UpdaterInstall, ASwitchedVersionThatNoLongerStartsIsRefusedAndCurrentGoesBack) {
  Fixture f;
  ASSERT_TRUE(f.install().ok());
  ASSERT_EQ(f.current(), kOffered);
  // The package and its signature stay good; just the unpacked copy is spoiled. The refusal
  // therefore shows that the second install runs the program already in place.
  updater_test::write_text(f.prefix / kOffered / "bin/tarova-didi", "#!/bin/sh\nexit 1\n");
  const auto status = f.install();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), Error::kProgramCheckFailed) << status.failure().message();
  EXPECT_EQ(f.current(), kRunning);
  // Refusing gives "current" back but need not delete the 1.5.0 folder. The next start does that,
  // so the full comparison has to come after this call.
  ASSERT_TRUE(remove_stale_versions(f.prefix).ok());
  f.expect_untouched("after the next start");
}

TEST(UpdaterInstall, ReplacesALeftoverFolderOfTheOfferedVersion) {
  Fixture f;
  // The leftover folder has a file that the package lacks. Its absence afterwards shows that the
  // folder was replaced as a whole and not unpacked over.
  updater_test::write_text(f.prefix / kOffered / "stale", "from an install that never switched");
  ASSERT_TRUE(f.install().ok());
  EXPECT_EQ(f.current(), kOffered);
  EXPECT_FALSE(fs::exists(f.prefix / kOffered / "stale"));
  EXPECT_TRUE(fs::exists(f.prefix / kOffered / "VERSION"));
  EXPECT_EQ(updater_test::folder_names(f.prefix),
            (std::vector<std::string>{kRunning, kOffered, "current"}));
}

TEST(UpdaterInstall, ASecondInstallOfTheSwitchedVersionChangesNothing) {
  Fixture f;
  ASSERT_TRUE(f.install().ok());
  // running_version is still 1.4.0, as it would be before a restart, so the offer of 1.5.0 counts
  // as newer and the call reaches the version already in place.
  const auto status = f.install();
  EXPECT_TRUE(status.ok()) << status.failure().message();
  EXPECT_EQ(f.current(), kOffered);
  EXPECT_EQ(updater_test::folder_names(f.prefix),
            (std::vector<std::string>{kRunning, kOffered, "current"}));
}

// The process is killed at each step; "current" names the old version until the switch, and a
// later start clears what the dead install left.
TEST(UpdaterInstall, AnInterruptedInstallLeavesTheRunningVersionCurrent) {
  struct Case {
    InstallStep stop_after;
    const char* expected_current;
  };
  for (const auto& c :
       {Case{InstallStep::kVerified, kRunning}, Case{InstallStep::kUnpacked, kRunning},
        Case{InstallStep::kPlaced, kRunning}, Case{InstallStep::kLinkPrepared, kRunning},
        Case{InstallStep::kSwitched, kOffered}}) {
    Fixture f;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on both paths, so no destructors run in it and its copy of
    // the fixture cannot clean up the folder that the parent is about to inspect. Status 1 means
    // that install() returned without reaching the wanted step, which the parent's check of the
    // exit status reports.
    if (child == 0) {
      f.install([&](InstallStep step) {
        if (step == c.stop_after) _exit(0);
      });
      _exit(1);
    }
    int wait_status = 0;
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);
    const auto label = "stopped after step " + std::to_string(static_cast<int>(c.stop_after));
    ASSERT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << label;
    EXPECT_EQ(f.current(), c.expected_current) << label;
    EXPECT_EQ(updater_test::read_text(f.prefix / kRunning / "bin/tarova-didi"), "old program 1.4.0")
        << label;

    ASSERT_TRUE(remove_stale_versions(f.prefix).ok()) << label;
    // What remains depends on the link: stopped at any step before the switch, 1.4.0 stays and
    // traces of 1.5.0 go; stopped after it, 1.5.0 stays and 1.4.0 goes.
    EXPECT_EQ(updater_test::folder_names(f.prefix),
              (std::vector<std::string>{c.expected_current, "current"}))
        << label;
    EXPECT_TRUE(check_valid_installed(f.prefix)) << label;
  }
}

// Dead or a zombie: gone for every purpose but its parent's wait.
bool has_ended(pid_t pid) {
  // On Linux this line reads "pid (name) state ...", and the name may itself contain spaces or
  // parentheses, so the search is for the last ')'. In "42 (sh) Z 1" it is at index 6 and the
  // state at 8. When the file cannot be read, the process is taken as gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto state = text.rfind(')');
  return state == std::string::npos || text.substr(state + 2, 1) == "Z";
}

// Killed while the staged program is running its self-check: that program ends with the
// install, "current" stays, and a later start clears the staging.
TEST(UpdaterInstall, AnInstallKilledDuringTheSelfCheckTakesItsProgramAlong) {
  Fixture f;
  // Kept beside the prefix and not in it, so that the file does not appear in the listing that
  // expect_untouched compares.
  const auto pid_file = f.dir.path() / "self-check.pid";
  // The program writes its own process id and then becomes sleep through exec, which keeps that
  // id. The recorded number is thus the very process that has to end.
  auto members = updater_test::package_members(kOffered);
  for (auto& member : members)
    if (member.name == "./bin/tarova-didi")
      member.content = "#!/bin/sh\necho $$ > " + pid_file.string() + "\nexec sleep 60\n";
  f.repackage(members);
  // Long enough that the self-check's own time limit cannot end the program while the test is
  // still waiting.
  f.check.self_check_time = std::chrono::seconds(60);
  const pid_t installer = fork();
  ASSERT_GE(installer, 0);
  if (installer == 0) {
    f.install();
    _exit(1);
  }
  std::string recorded;
  // Polls for about ten seconds at most, 1000 tries of 10 ms. It relies on read_text giving an
  // empty string while the file does not exist yet.
  for (int tries = 0; tries < 1000 && recorded.empty(); ++tries) {
    recorded = updater_test::read_text(pid_file);
    if (recorded.empty()) usleep(10'000);
  }
  // SIGKILL cannot be caught, so the installer gets no chance to stop its program itself. The kill
  // comes before the assertion below, which would otherwise return and leave the child running.
  kill(installer, SIGKILL);
  waitpid(installer, nullptr, 0);
  ASSERT_FALSE(recorded.empty()) << "the self-check never started";
  const pid_t program = std::stoi(recorded);
  bool ended = false;
  // Waits about five seconds, 500 tries of 10 ms. That is far less than the program's 60 seconds
  // of sleep, so it cannot pass by simply running out.
  for (int tries = 0; tries < 500 && !ended; ++tries) {
    ended = has_ended(program);
    if (!ended) usleep(10'000);
  }
  EXPECT_TRUE(ended) << "the staged program outlived the install";
  EXPECT_EQ(f.current(), kRunning);
  ASSERT_TRUE(remove_stale_versions(f.prefix).ok());
  f.expect_untouched("killed during the self-check");
}

TEST(UpdaterInstall, ALaterStartRemovesOnlyOtherVersionsAndLeftovers) {
  // However "current" was written, the folder it leads to stays.
  for (const std::string link : {"1.4.0", "1.4.0/", "./1.4.0", "<absolute>"}) {
    updater_test::TempDir dir;
    const auto prefix = dir.path();
    // One version is lower than the current one and one is higher. Both must go, since what counts
    // is whether "current" leads to the folder and not how the versions compare.
    for (const char* version : {"1.3.0", "1.4.0", "1.5.0-rc.1"}) {
      updater_test::write_text(prefix / version / "VERSION", version);
    }
    // The two dot names are what a dead install can leave: a staging folder and a link that was
    // prepared but not yet renamed to "current".
    updater_test::write_text(prefix / ".staging-abc123/VERSION", "1.6.0");
    fs::create_directory_symlink("1.4.0", prefix / ".current-0a1b2c");
    // "<absolute>" is a marker, because the scratch folder's path is known only inside the loop.
    fs::create_directory_symlink(link == "<absolute>" ? (prefix / "1.4.0").string() : link,
                                 prefix / "current");
    // Neither name is a version or an install's leftover, so both must survive, even plugins,
    // which is a folder like the versions.
    updater_test::write_text(prefix / "README", "not ours to remove");
    updater_test::write_text(prefix / "plugins/x", "not a version");

    ASSERT_TRUE(remove_stale_versions(prefix).ok()) << link;
    EXPECT_EQ(updater_test::folder_names(prefix),
              (std::vector<std::string>{"1.4.0", "README", "current", "plugins"}))
        << link;
  }
}

TEST(UpdaterInstall, ALaterStartRemovesNothingWhenItCannotTellTheCurrentVersion) {
  updater_test::TempDir outside;
  updater_test::write_text(outside.path() / "1.4.0/VERSION", "1.4.0");
  // Three ways of not knowing: no "current" at all, a link to a version that does not exist, and a
  // link to a real version folder outside this prefix.
  for (const std::string link : {"", "9.9.9", "<outside>"}) {
    updater_test::TempDir dir;
    updater_test::write_text(dir.path() / "1.3.0/VERSION", "1.3.0");
    if (!link.empty()) {
      fs::create_directory_symlink(link == "<outside>" ? (outside.path() / "1.4.0").string() : link,
                                   dir.path() / "current");
    }
    // Not knowing counts as success with nothing done, so a start is not reported as failed. 1.3.0
    // must stay, as it might be the one in use.
    ASSERT_TRUE(remove_stale_versions(dir.path()).ok()) << link;
    EXPECT_TRUE(fs::exists(dir.path() / "1.3.0/VERSION")) << link;
    EXPECT_FALSE(check_valid_installed(dir.path())) << link;
  }
}

TEST(UpdaterInstall, FindsThePrefixAndTheStablePathOfTheProgram) {
  updater_test::TempDir dir;
  const auto prefix = dir.path() / "opt";
  updater_test::make_installed_prefix(prefix, kRunning);
  const auto resolved = prefix / kRunning / "bin/tarova-didi";

  // The prefix is found both from the real path in the version folder and from the path through
  // the link.
  EXPECT_EQ(locate_install_prefix(resolved), prefix);
  EXPECT_EQ(locate_install_prefix(prefix / "current/bin/tarova-didi"), prefix);
  // The stable path goes through "current", so it still leads to the program after a switch, while
  // the resolved path stays tied to 1.4.0.
  EXPECT_EQ(stable_executable_path(resolved), prefix / "current/bin/tarova-didi");
  EXPECT_TRUE(check_valid_installed(prefix));

  // A program outside the layout, or a version folder that "current" does not name.
  updater_test::write_text(dir.path() / "loose/tarova-didi", "x");
  EXPECT_EQ(locate_install_prefix(dir.path() / "loose/tarova-didi"), std::nullopt);
  // This program sits in a proper version folder, yet "current" names 1.4.0, so its place in the
  // layout alone is not enough.
  updater_test::write_text(prefix / "1.3.0/bin/tarova-didi", "x");
  EXPECT_EQ(locate_install_prefix(prefix / "1.3.0/bin/tarova-didi"), std::nullopt);
  EXPECT_FALSE(check_valid_installed(dir.path() / "loose"));
  EXPECT_FALSE(check_valid_installed(dir.path() / "missing"));
}

TEST(UpdaterInstall, APrefixTheUserCannotWriteIsNotAValidInstall) {
  // Permission bits do not hold root back, so the prefix would still be writable and the
  // expectations below would fail.
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  Fixture f;
  fs::permissions(f.prefix,
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_FALSE(check_valid_installed(f.prefix));
  EXPECT_EQ(f.install().error(), Error::kPrefixNotWritable);
  // Write permission is given back before the last check, so that the prefix can be changed and
  // removed again afterwards.
  fs::permissions(f.prefix, fs::perms::owner_write, fs::perm_options::add);
  f.expect_untouched("read-only prefix");
}

}  // namespace
}  // namespace platform::updater
