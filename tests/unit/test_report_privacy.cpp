// What reports leave out: the secrets of addresses and the folders that name the user, while the
// rest of a message and the objects' build ids stay as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sentry_util/report_privacy.hpp"

namespace {

using sentry_util::PrivateFolders;

const PrivateFolders kAlice{"/home/alice/.local/opt/tarova-didi", {"/home/alice", "/srv/h/alice"}};

TEST(ReportPrivacy, AddressesLoseTheirUserQueryAndFragmentAndHomesBecomeATilde) {
  struct Case {
    const char* text;
    const char* want;
  };
  const std::vector<Case> cases = {
      // Addresses.
      {"updater: the package of 1.5.0 from https://u.example/p/good.tar.gz?token=s3cret failed",
       "updater: the package of 1.5.0 from https://u.example/p/good.tar.gz failed"},
      {"https://u.example/a#access_token=s3cret", "https://u.example/a"},
      {"https://u.example/a?x=1#y", "https://u.example/a"},
      {"https://u.example?x=1", "https://u.example"},
      {"https://u.example#frag", "https://u.example"},
      {"https://user:pa55@u.example:8443/a?b", "https://u.example:8443/a"},
      {"https://user@u.example/", "https://u.example/"},
      {"https://a@b@u.example/", "https://u.example/"},
      {"https://x@127.0.0.1\\@evil/?q", "https://127.0.0.1\\@evil/"},
      {"https://[::1]:8080/p?q", "https://[::1]:8080/p"},
      {"https://u.example/p/?next=a@b.example", "https://u.example/p/"},
      {"open_browser error => ftp://127.0.0.1/not-a-web-address (not a web address)",
       "open_browser error => ftp://127.0.0.1/not-a-web-address (not a web address)"},
      {"two: http://a.example/?k=1 and HTTP://b.example/x#f.",
       "two: http://a.example/ and HTTP://b.example/x"},
      {"quoted \"https://u.example/?t=1\" stays quoted",
       "quoted \"https://u.example/\" stays quoted"},
      {"<https://u.example/?t=1>", "<https://u.example/>"},
      {"tab\thttps://u.example/?t=1\tend", "tab\thttps://u.example/\tend"},
      {"app-x.y+z://h/p?q", "app-x.y+z://h/p"},
      {"1https://h/?q", "1https://h/"},
      {"://h/?q stays: no scheme", "://h/?q stays: no scheme"},
      {"ends with https://", "ends with https://"},
      {"no address ?x=1 #y", "no address ?x=1 #y"},
      // Homes.
      {"cannot write /home/alice/.local/opt/tarova-didi/1.5.0/bin",
       "cannot write ~/.local/opt/tarova-didi/1.5.0/bin"},
      {"/home/alice", "~"},
      {"(/home/alice)", "(~)"},
      {"/srv/h/alice/x and /home/alice/y", "~/x and ~/y"},
      {"/home/alice2/x", "/home/alice2/x"},
      {"/home/alice.old/x", "/home/alice.old/x"},
      {"/mnt/home/alice/x", "/mnt/home/alice/x"},
      {"file:///home/alice/x?y=1", "file://~/x"},
      {"https://u.example/home/alice?q", "https://u.example/home/alice"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sentry_util::scrubbed_text(c.text, kAlice), c.want) << c.text;
}

TEST(ReportPrivacy, AHomeOfTheRootOrNoneNamesNothing) {
  const PrivateFolders folders{"", {"/", "", "relative", "/home/bob/"}};
  EXPECT_EQ(sentry_util::scrubbed_text("/usr/lib/x /home/bob/y relative/z", folders),
            "/usr/lib/x ~/y relative/z");
}

TEST(ReportPrivacy, ObjectsAreNamedInsideTheInstallPrefixElseByTheirFileName) {
  struct Case {
    const char* path;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"/home/alice/.local/opt/tarova-didi/1.4.0/bin/tarova-didi", "1.4.0/bin/tarova-didi"},
      {"/home/alice/.local/opt/tarova-didi/current/lib/../lib/libx.so", "current/lib/libx.so"},
      {"/home/alice/.local/opt/tarova-didi", "tarova-didi"},
      {"/home/alice/.local/opt/tarova-didi-old/bin/tarova-didi", "tarova-didi"},
      {"/home/alice/.local/lib/libpreload.so", "libpreload.so"},
      {"/usr/lib/x86_64-linux-gnu/libc.so.6", "libc.so.6"},
      {"linux-vdso.so.1", "linux-vdso.so.1"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sentry_util::reported_object_path(c.path, kAlice), c.want) << c.path;
  EXPECT_EQ(sentry_util::reported_object_path("/opt/t/bin/app", PrivateFolders{}), "app");
}

TEST(ReportPrivacy, AnEventKeepsItsBuildIdsAndLosesOnlyWhatNamesTheUser) {
  sentry_util::Event event;
  event.message = "fetching https://h.example/p?token=s3cret for /home/alice/x";
  event.exception = sentry_util::ExceptionInfo{
      "std::runtime_error",
      "no such file /home/alice/y#z",
      "terminate",
      nullptr,
      {{0x1010, "inner", "/home/alice/.local/opt/tarova-didi/1.4.0/bin/tarova-didi", 0x1000, true},
       {0x7f0020, "", "/usr/lib/libc.so.6", 0x7f0000, false},
       {0x9000, "", "", 0, false}}};
  std::vector<sentry_util::ModuleImage> modules = {
      {"/home/alice/.local/opt/tarova-didi/1.4.0/bin/tarova-didi", "00112233", 0x1000, 0x500},
      {"/usr/lib/libc.so.6", "aabbccdd", 0x7f0000, 0x100}};
  sentry_util::scrub_report(event, modules, kAlice);
  EXPECT_EQ(event.message, "fetching https://h.example/p for ~/x");
  EXPECT_EQ(event.exception->type, "std::runtime_error");
  EXPECT_EQ(event.exception->value, "no such file ~/y#z");
  EXPECT_EQ(event.exception->frames[0].package, "1.4.0/bin/tarova-didi");
  EXPECT_EQ(event.exception->frames[0].function, "inner");
  EXPECT_EQ(event.exception->frames[1].package, "libc.so.6");
  EXPECT_EQ(event.exception->frames[2].package, "");
  EXPECT_EQ(modules[0].code_file, "1.4.0/bin/tarova-didi");
  EXPECT_EQ(modules[0].build_id_hex, "00112233");
  EXPECT_EQ(modules[0].image_addr, 0x1000u);
  EXPECT_EQ(modules[1].code_file, "libc.so.6");
  EXPECT_EQ(modules[1].build_id_hex, "aabbccdd");
}

}  // namespace
