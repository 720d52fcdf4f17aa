/*
 * Checks what an admission gate grants to a caller, judged by the window's label, the calling
 * document's origin and the origin of the top-level document around it. Settings become an origin
 * table, the table becomes permissions, and an Admission built on those answers for commands,
 * events, downloads, HTTP addresses and refusal reasons. Two gates stand on fixed release and
 * development tables; a third stands on this build's own settings, so its tests derive their
 * origins from those settings. The cases are mostly tables walked in loops, with a trace naming
 * the failing row, and the gates are shared constants that no test changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "permissions.hpp"
#include "platform/core/admission.hpp"
#include "platform/origin.hpp"

namespace {

using config::TrustedContext;
using platform::Admission;
using platform::Caller;

// These are compile-time constants because the tables below are built from them in constant
// expressions. Many expected values further down spell the same hosts out as literals, so a change
// here has to be repeated there.
constexpr std::string_view kWeb = "https://www.tarovadidi.com";
constexpr std::string_view kAccount = "https://account.tarovadidi.com";
constexpr std::string_view kUpdate = "https://update.tarovadidi.com";
// Four origins parted by semicolons, one of them with a blank after the separator. The development
// gate must admit that second origin too, so the blank must not become part of the entry.
constexpr std::string_view kDevList =
    "http://localhost:3000; http://dev.tarovadidi.test:3000;https://localhost:8443;"
    "https://dev.tarovadidi.test:8443";

// Fixed tables, so that the cases below read the same whatever this build's settings are.
constexpr config::OriginTable kRelease =
    config::make_origin_table(false, kWeb, kAccount, kUpdate, kDevList);
// Differs from kRelease in the first argument alone. That flag decides whether the development
// list is read: the same text yields four development origins here and none in kRelease.
constexpr config::OriginTable kDev =
    config::make_origin_table(true, kWeb, kAccount, kUpdate, kDevList);
// The three gates differ in their table alone. An expectation about the fixed hosts belongs to the
// first two; kThisBuild follows whatever the build was configured with, so its tests must not
// assume a particular host.
const Admission kReleaseGate{config::permissions_with(kRelease)};
const Admission kDevGate{config::permissions_with(kDev)};
const Admission kThisBuild{config::permissions()};

// A page that is its window's top-level document.
Caller top_level(std::string_view label, std::string_view origin) {
  // The origin goes in twice, first as the calling document and last as the top-level document.
  // Equal values are what make this caller an unframed page.
  return Caller{std::string(label), std::string(origin), 0, {}, std::string(origin)};
}

// A frame of `origin` inside a top-level document of `top`.
Caller framed(std::string_view label, std::string_view origin, std::string_view top) {
  // Here the last field differs from the calling origin, and the gate has to weigh both. An empty
  // `top` stands for a top-level document that is not known.
  return Caller{std::string(label), std::string(origin), 0, {}, std::string(top)};
}

// The same four origins as kDevList, already split and without the blank. The two must be changed
// together, because the tests expect each of these to be admitted by the development gate and the
// table to count exactly four.
const std::vector<std::string> kDevOrigins = {
    "http://localhost:3000", "http://dev.tarovadidi.test:3000", "https://localhost:8443",
    "https://dev.tarovadidi.test:8443"};

// Pins the parser to the bare scheme, host and port. Anything a full URL may carry beyond that
// makes the whole text fail; nothing is trimmed off to rescue it.
TEST(OriginTest, ReadsOnlyTheSerialisedForm) {
  // Host and port are compared for rows that parse. Rejected rows leave them empty and 0 as
  // fillers.
  struct Case {
    std::string_view text;
    bool parses;
    std::string_view host;
    std::uint32_t port;
  };
  // A port left out is filled in from the scheme, so https gives 443, while the app scheme has
  // none and gives 0. An IPv6 host keeps its brackets. Among the rejected rows are a trailing
  // slash, a user name, a colon with no digits, a leading blank, an empty host and port 65536, one
  // above the largest 16-bit value.
  const Case cases[] = {
      {"https://www.tarovadidi.com", true, "www.tarovadidi.com", 443},
      {"http://127.0.0.2:18080", true, "127.0.0.2", 18080},
      {"https://[::1]:8443", true, "[::1]", 8443},
      {"app://localhost", true, "localhost", 0},
      {"https://www.tarovadidi.com/", false, {}, 0},
      {"https://user@www.tarovadidi.com", false, {}, 0},
      {"https://www.tarovadidi.com:", false, {}, 0},
      {"https://www.tarovadidi.com:65536", false, {}, 0},
      {"https://www.tarovadidi.com%2eevil.example", false, {}, 0},
      {" https://www.tarovadidi.com", false, {}, 0},
      {"file://", false, {}, 0},
      {"blob:https://www.tarovadidi.com", false, {}, 0},
      {"null", false, {}, 0},
      {"", false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto origin = platform::parse_origin(c.text);
    // A fatal check, since a wrong parse result would make the comparisons below meaningless. It
    // ends the whole test, so rows after the first mismatch are not tried.
    ASSERT_EQ(origin.has_value(), c.parses);
    // A row that was rightly rejected has no value to look into.
    if (!origin) continue;
    EXPECT_EQ(origin->host, c.host);
    EXPECT_EQ(origin->port, c.port);
  }
}

// Which origins count as the grant's contexts; everything else is a foreign site or refused.
struct OriginCase {
  // Used in the trace text only; it has no influence on the check.
  const char* what;
  const char* origin;
  bool trusted;
};

// An origin matches as a whole: scheme, host and port must all agree. Port 443 written out equals
// the https default and capitals in the host do not matter, so those rows are admitted. A prefix,
// a suffix, a subdomain, a parent domain or a trailing dot makes a different host. The development
// origin is refused here because the release gate is the one asked.
const OriginCase kOriginCases[] = {
    {"local page", "app://localhost", true},
    {"web origin", "https://www.tarovadidi.com", true},
    {"account host", "https://account.tarovadidi.com", true},
    {"update host", "https://update.tarovadidi.com", true},
    {"default port written out", "https://www.tarovadidi.com:443", true},
    {"host in capitals", "https://WWW.TAROVADIDI.COM", true},
    {"web host with a suffix", "https://www.tarovadidi.com.evil.example", false},
    {"web host as an attacker's subdomain", "https://www.tarovadidi.com.attacker.net", false},
    {"web host without its dot", "https://wwwtarovadidi.com", false},
    {"prefix of the web host", "https://www.tarovadidi.co", false},
    {"parent domain", "https://tarovadidi.com", false},
    {"subdomain of the web host", "https://evil.www.tarovadidi.com", false},
    {"trailing dot", "https://www.tarovadidi.com.", false},
    {"http instead of https", "http://www.tarovadidi.com", false},
    {"another port", "https://www.tarovadidi.com:8443", false},
    {"another scheme", "wss://www.tarovadidi.com", false},
    {"an iframe of another site", "https://ads.example.net", false},
    {"asset scheme, another host", "app://localhost.evil", false},
    {"asset scheme with a port", "app://localhost:1", false},
    {"development origin in a release build", "http://localhost:3000", false},
    {"file page", "file://", false},
    {"data: or sandboxed frame", "null", false},
    {"no Origin header", "", false},
};

// Runs the full product, 23 origins by 6 windows by 6 commands, or 828 checks. The expected value
// comes from the origin row alone, which is how the test shows that neither the window nor the
// choice among these granted commands changes the answer.
TEST(AdmissionTest, CommandsOnlyFromTheGrantsContextsInEveryWindow) {
  const char* commands[] = {"capture",           "main_create",       "plugin:store|set",
                            "plugin:http|fetch", "plugin:event|emit", "plugin:event|listen"};
  const char* windows[] = {"main", "translate", "setting", "welcome", "capture-1", "popup"};
  for (const OriginCase& o : kOriginCases) {
    for (const char* window : windows) {
      for (const char* command : commands) {
        SCOPED_TRACE(std::string(o.what) + " in " + window + " calling " + command);
        EXPECT_EQ(kReleaseGate.command(top_level(window, o.origin), command), o.trusted);
      }
    }
  }
}

// Uses the development gate because its table admits more origins than the release one, so a
// refusal here cannot be put down to the shorter origin list.
TEST(AdmissionTest, UngrantedAndUnknownCommandsAreRefusedEverywhere) {
  // Two kinds of name are mixed here. Some are well-formed plugin commands outside the grant; the
  // others are near misses such as a capital letter, a trailing blank, a bare prefix or nothing at
  // all. The near misses show that names are compared exactly, without trimming or case folding.
  const char* refused[] = {"plugin:theme|set_theme",
                           "plugin:window|show",
                           "plugin:window|close",
                           "plugin:window|set_title",
                           "plugin:store|delete",
                           "plugin:store|keys",
                           "plugin:clipboard-manager|read_text",
                           "plugin:clipboard-manager|write_text",
                           "plugin:clipboard-manager|clear",
                           "plugin:webview|create_webview",
                           "plugin:app|app_hide",
                           "plugin:shell|execute",
                           "plugin:shell|spawn",
                           "plugin:os|hostname",
                           "plugin:deep-link|register",
                           "Capture",
                           "capture ",
                           "",
                           "plugin:",
                           "plugin:store|set ",
                           "plugin:Store|set"};
  // The first two origins may call granted commands, so for them the refusal must come from the
  // command name. The third is a foreign site.
  const char* origins[] = {"app://localhost", "https://www.tarovadidi.com",
                           "https://ads.example.net"};
  for (const char* origin : origins) {
    for (const char* command : refused) {
      SCOPED_TRACE(std::string(origin) + " calling '" + command + "'");
      EXPECT_FALSE(kDevGate.command(top_level("main", origin), command));
    }
  }
}

// The grant's own pages learn why a call was refused; other pages only see it fail, so a foreign
// site cannot even read the transport's answers.
TEST(AdmissionTest, OnlyTheGrantsPagesReadWhyACallWasRefused) {
  struct Case {
    const char* origin;
    bool readable;
  };
  // The split is the same as for commands: an origin that may call is one that may read the
  // reason. An opaque or missing origin counts as foreign here.
  const Case cases[] = {
      {"app://localhost", true},
      {"https://www.tarovadidi.com", true},
      {"https://account.tarovadidi.com", true},
      {"https://update.tarovadidi.com", true},
      {"https://ads.example.net", false},
      {"https://www.tarovadidi.com.evil.example", false},
      {"http://www.tarovadidi.com", false},
      {"null", false},
      {"", false},
      {"file://", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(kReleaseGate.refusal_reason(top_level("welcome", c.origin)), c.readable);
  }
}

// Downloads are kept only for the grant's own documents, in any window; a foreign site shown in
// any window, an opaque document and a window whose document has no origin yet get none.
TEST(AdmissionTest, OnlyTheGrantsDocumentsMayDownload) {
  struct Case {
    const char* label;
    const char* origin;
    bool saved;
  };
  // The same label appears with both outcomes, for example "popup" with the web origin and with a
  // foreign site, so the label cannot be what decides.
  const Case cases[] = {
      {"main", "https://www.tarovadidi.com", true},
      {"popup", "https://www.tarovadidi.com", true},
      {"translate", "https://account.tarovadidi.com", true},
      {"info", "app://localhost", true},
      {"main", "https://ads.example.net", false},
      {"popup", "https://ads.example.net", false},
      {"original", "https://ads.example.net", false},
      {"main", "https://www.tarovadidi.com.evil.example", false},
      {"main", "http://www.tarovadidi.com", false},
      {"main", "null", false},
      {"popup", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.origin);
    EXPECT_EQ(kReleaseGate.download(top_level(c.label, c.origin)), c.saved);
  }
  // One caller is put to both gates. The answers differ because the development origin is in one
  // table and not in the other.
  EXPECT_FALSE(kReleaseGate.download(top_level("main", "http://localhost:3000")));
  EXPECT_TRUE(kDevGate.download(top_level("main", "http://localhost:3000")));
}

// Guards against a grant that has become too narrow: dropping one of these names from the
// permissions fails here, under the window and command shown in the trace.
TEST(AdmissionTest, WhatTheLocalPagesCallIsAdmitted) {
  // Names with and without the "plugin:" prefix go through the same command() check. The bare ones
  // cannot come from granted_commands(), whose entries all carry the prefix, so both sources of
  // names are exercised.
  const char* calls[] = {"plugin:os|locale",
                         "plugin:theme|get_theme",
                         "plugin:app|version",
                         "plugin:updater|check",
                         "plugin:updater|download_and_install",
                         "plugin:process|restart",
                         "plugin:http|fetch",
                         "plugin:http|fetch_send",
                         "plugin:http|fetch_read_body",
                         "plugin:http|fetch_cancel",
                         "plugin:store|load",
                         "plugin:store|get",
                         "plugin:store|set",
                         "plugin:store|save",
                         "plugin:window|hide",
                         "plugin:window|set_closable",
                         "plugin:window|current_monitor",
                         "plugin:event|listen",
                         "plugin:event|unlisten",
                         "plugin:event|emit",
                         "main_create",
                         "show_main",
                         "terminate",
                         "background",
                         "get_update_server",
                         "check_valid_installed",
                         "listen_update_event",
                         "update_history_open",
                         "license_open",
                         "info_close",
                         "send_log_click",
                         "update_theme",
                         "browser_open",
                         "website_translation_language_select",
                         "capture",
                         "capture_close",
                         "security_accessibility_open",
                         "security_screen_recording_open"};
  // "capture-1" stands for a window made at run time, which the grant's "*" covers too.
  for (const char* window : {"welcome", "setting", "info", "capture-1"}) {
    for (const char* command : calls) {
      SCOPED_TRACE(std::string(window) + " calling " + command);
      // Asks the release gate, so the local origin has to be admitted without any help from the
      // development list.
      EXPECT_TRUE(kReleaseGate.command(top_level(window, platform::kLocalOrigin), command));
    }
  }
}

// The exact sizes are deliberate tripwires: adding or removing a command fails this test until the
// number is changed along with it.
TEST(AdmissionTest, TheGrantResolvesToTheServiceCommands) {
  const auto granted = config::granted_commands();
  EXPECT_EQ(granted.size(), 106u);
  // The loop must bind by reference, because the address of each entry is compared below and a
  // copy would have another one.
  for (const config::GrantedCommand& c : granted) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.name.starts_with("plugin:"));
    // Compares addresses and not names, so the lookup has to return this very entry. A name listed
    // twice would fail, as one lookup cannot return both entries.
    EXPECT_EQ(config::find_granted_command(c.name), &c);
    // Comparing two truth values checks both directions: an HTTP command without the HTTP scope
    // fails, and so does that scope on any other command.
    EXPECT_EQ(c.scope == config::CommandScope::kHttp, c.name.starts_with("plugin:http|"));
  }
  EXPECT_EQ(config::bridge_commands().size(), 33u);
}

// One use of the event bus and its expected answer. The window, origin, operation, event name and
// target can each tip the result, so each is a field of its own.
struct EventCase {
  const char* what;
  const char* window;
  const char* origin;
  // Chooses the gate method that is asked: the two emit kinds share emit() and differ in whether a
  // target is passed, while kListen goes to listen().
  enum Op { kEmit, kEmitTo, kListen } op;
  const char* event;
  const char* target;  // kEmitTo only
  bool admitted;
};

// Stands for any foreign web site: it has a valid https origin that is in none of the tables.
constexpr const char* kSite = "https://news.example.org";

// For a foreign site the right is bound to window, direction and target together. "scroll" may be
// emitted from "translate" to everyone but not aimed at "main", while "onWebsiteTitle" may be
// aimed at "main" but not sent to everyone. The response event may be listened for there, which
// gives no right to the screenshot event. Each admitted row has refused neighbours that change one
// of these parts.
const EventCase kEventCases[] = {
    // A foreign site in the website-translation windows: the injected scripts' events only.
    {"scroll", "translate", kSite, EventCase::kEmit, "scroll", nullptr, true},
    {"load", "translate", kSite, EventCase::kEmit, "onWebsiteTranslationLoad", nullptr, true},
    {"url", "original", kSite, EventCase::kEmit, "onWebsiteTranslationUrlChanged", nullptr, true},
    {"request", "translate", kSite, EventCase::kEmit, "onWebsiteTranslationRequest", nullptr, true},
    {"progress", "translate", kSite, EventCase::kEmit, "onWebsiteTranslationProgress", nullptr,
     true},
    {"translated", "translate", kSite, EventCase::kEmit, "onWebsiteTranslationTranslated", nullptr,
     true},
    {"title to main", "original", kSite, EventCase::kEmitTo, "onWebsiteTitle", "main", true},
    {"title to main", "translate", kSite, EventCase::kEmitTo, "onWebsiteTitle", "main", true},
    {"listen for the response", "translate", kSite, EventCase::kListen,
     "onWebsiteTranslationResponse", nullptr, true},
    {"click log", "translate", kSite, EventCase::kEmit, "onLogClick", nullptr, false},
    {"login change", "translate", kSite, EventCase::kEmit, "onLoginChanged", nullptr, false},
    {"title to every listener", "translate", kSite, EventCase::kEmit, "onWebsiteTitle", nullptr,
     false},
    {"title to mini", "translate", kSite, EventCase::kEmitTo, "onWebsiteTitle", "mini", false},
    {"scroll to main", "translate", kSite, EventCase::kEmitTo, "scroll", "main", false},
    {"name in other case", "translate", kSite, EventCase::kEmit, "Scroll", nullptr, false},
    {"listen for the screenshot", "translate", kSite, EventCase::kListen, "onScreenCaptured",
     nullptr, false},
    {"listen for account data", "original", kSite, EventCase::kListen, "onAccountData", nullptr,
     false},
    {"navigation report", "translate", kSite, EventCase::kEmit, "onNavigationChanged", nullptr,
     false},
    // A foreign site in "main": the navigation report only.
    {"navigation report", "main", kSite, EventCase::kEmit, "onNavigationChanged", nullptr, true},
    {"navigation report to main", "main", kSite, EventCase::kEmitTo, "onNavigationChanged", "main",
     false},
    {"scroll", "main", kSite, EventCase::kEmit, "scroll", nullptr, false},
    {"listen", "main", kSite, EventCase::kListen, "onWebsiteTranslationResponse", nullptr, false},
    {"iframe in a service page", "main", "https://ads.example.net", EventCase::kEmit,
     "onLoginChanged", nullptr, false},
    // Any other window: nothing.
    {"mini", "mini", kSite, EventCase::kEmit, "onNavigationChanged", nullptr, false},
    {"popup", "popup", kSite, EventCase::kEmit, "scroll", nullptr, false},
    {"a configured window", "setting", kSite, EventCase::kListen, "onWebsiteTranslationResponse",
     nullptr, false},
    // No origin, an opaque one or one of no web scheme: nothing, in any window.
    {"sandboxed frame", "translate", "null", EventCase::kEmit, "scroll", nullptr, false},
    {"no Origin header", "main", "", EventCase::kEmit, "onNavigationChanged", nullptr, false},
    {"file page", "translate", "file://", EventCase::kEmit, "scroll", nullptr, false},
    {"other scheme", "translate", "ftp://files.example.org", EventCase::kEmit, "scroll", nullptr,
     false},
    // The grant's contexts: the whole bus, in every window.
    {"service page", "main", "https://www.tarovadidi.com", EventCase::kEmit, "onLoginChanged",
     nullptr, true},
    {"service page", "main", "https://www.tarovadidi.com", EventCase::kListen, "onScreenCaptured",
     nullptr, true},
    {"service page", "main", "https://www.tarovadidi.com", EventCase::kEmitTo, "onThemeChanged",
     "account", true},
    {"local page", "setting", "app://localhost", EventCase::kListen, "onLoggedIn", nullptr, true},
    {"local page", "account", "app://localhost", EventCase::kEmit, "onThemeSelect", nullptr, true},
    // Names outside the allowed characters are refused even to the grant's contexts.
    {"blank in the name", "main", "https://www.tarovadidi.com", EventCase::kEmit, "on event",
     nullptr, false},
    {"empty name", "setting", "app://localhost", EventCase::kListen, "", nullptr, false},
    {"dot in the name", "setting", "app://localhost", EventCase::kListen, "on.event", nullptr,
     false},
};

TEST(AdmissionTest, EventBusUseByWindowOriginAndName) {
  for (const EventCase& c : kEventCases) {
    SCOPED_TRACE(std::string(c.what) + " in " + c.window + " from '" + c.origin + "': " + c.event);
    // Every row is a top-level page; the framed callers have a test of their own near the end.
    const Caller caller = top_level(c.window, c.origin);
    // Rows without a target get an empty string, which stays unused unless the operation is
    // kEmitTo. The named variable also keeps the string alive while emit() is given its address.
    const std::string target = c.target != nullptr ? c.target : "";
    // Starts as refused, so an operation that no case below handles would show up as a failure in
    // the rows that expect admission.
    bool admitted = false;
    switch (c.op) {
      case EventCase::kEmit:
        // A null target means the event is for every listener, which the gate judges differently
        // from an event aimed at one window.
        admitted = kReleaseGate.emit(caller, c.event, nullptr);
        break;
      case EventCase::kEmitTo:
        admitted = kReleaseGate.emit(caller, c.event, &target);
        break;
      case EventCase::kListen:
        admitted = kReleaseGate.listen(caller, c.event);
        break;
    }
    EXPECT_EQ(admitted, c.admitted);
  }
}

// Both windows have to admit the same six events, whereas the table above tries each event in just
// one of them.
TEST(AdmissionTest, TheInjectedScriptsReportFromBothTranslationWindows) {
  const char* events[] = {"scroll",
                          "onWebsiteTranslationLoad",
                          "onWebsiteTranslationUrlChanged",
                          "onWebsiteTranslationRequest",
                          "onWebsiteTranslationProgress",
                          "onWebsiteTranslationTranslated"};
  for (const char* window : {"original", "translate"}) {
    for (const char* event : events) {
      SCOPED_TRACE(std::string(window) + " " + event);
      EXPECT_TRUE(kReleaseGate.emit(top_level(window, kSite), event, nullptr));
      // The right to emit a name does not include listening for it, so one foreign page cannot
      // follow what another one reports under these names.
      EXPECT_FALSE(kReleaseGate.listen(top_level(window, kSite), event));
    }
  }
}

// For these callers the event rights show in emit() and listen() alone. command() refuses
// "plugin:event|emit" from "translate" even though emit() admits "scroll" from the same page, so
// neither answer may be used in place of the other.
TEST(AdmissionTest, ForeignPagesCallNoCommandNotEvenTheEventCommands) {
  for (const char* window : {"translate", "original", "main"}) {
    for (const char* command :
         {"capture", "is_logged_in", "plugin:event|emit", "plugin:event|listen",
          "plugin:event|emit_to", "plugin:store|get"}) {
      SCOPED_TRACE(std::string(window) + " " + command);
      EXPECT_FALSE(kReleaseGate.command(top_level(window, kSite), command));
    }
  }
}

TEST(AdmissionTest, DevelopmentOriginsOnlyInADevelopmentBuild) {
  // Looks at the tables themselves before any gate is asked, so a wrong count points to the
  // reading of the list and not to the admission rules.
  EXPECT_EQ(kRelease.count(TrustedContext::kDevOrigin), 0u);
  EXPECT_EQ(kDev.count(TrustedContext::kDevOrigin), 4u);
  for (const std::string& origin : kDevOrigins) {
    SCOPED_TRACE(origin);
    EXPECT_FALSE(kReleaseGate.command(top_level("main", origin), "save_file"));
    EXPECT_FALSE(kReleaseGate.command(top_level("main", origin), "plugin:shell|open"));
    // The release gate refuses these origins on the event bus as well: they are foreign pages
    // there, and a foreign page in "main" may not listen.
    EXPECT_FALSE(kReleaseGate.listen(top_level("main", origin), "onScreenCaptured"));
    EXPECT_TRUE(kDevGate.command(top_level("main", origin), "save_file"));
    EXPECT_TRUE(kDevGate.command(top_level("main", origin), "plugin:shell|open"));
  }
  // A port next to a listed one is not enough.
  EXPECT_FALSE(kDevGate.command(top_level("main", "http://localhost:3001"), "save_file"));
  // Host and port 3000 are listed with http, and https is listed for the same host with port 8443.
  // Parts of two entries do not add up to a third one.
  EXPECT_FALSE(kDevGate.command(top_level("main", "https://localhost:3000"), "save_file"));
}

// One bad setting marks the whole table invalid instead of being skipped, so a misspelt host
// cannot go unnoticed as a missing entry.
TEST(AdmissionTest, ASettingThatIsNoOriginMakesTheTableInvalid) {
  EXPECT_TRUE(kRelease.valid);
  // Here the scheme is missing.
  EXPECT_FALSE(config::make_origin_table(false, "www.tarovadidi.com", kAccount, kUpdate, "").valid);
  // Here the only defect is the trailing slash, which the origin parser does not accept.
  EXPECT_FALSE(
      config::make_origin_table(false, kWeb, kAccount, "https://update.tarovadidi.com/", "").valid);
  // The entry lacks a scheme. The flag is true, so the list is read and its defect counts; the
  // same list with the flag false leaves the table valid.
  EXPECT_FALSE(config::make_origin_table(true, kWeb, kAccount, kUpdate, "localhost:3000").valid);
  // A release build ignores the development list altogether.
  EXPECT_TRUE(config::make_origin_table(false, kWeb, kAccount, kUpdate, "localhost:3000").valid);
}

TEST(AdmissionTest, HttpScopeIsTheUpdateHostOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // Only scheme, host and port are matched; path, query and fragment are free. User information is
  // refused even when the host after it is the right one. The update host earns nothing by
  // standing before an "@" or inside the path, query or fragment of another address, and a blank,
  // tab, backslash or percent sign after it spoils the match. An address without a scheme is
  // refused too.
  const Case cases[] = {
      {"https://update.tarovadidi.com/update/type", true},
      {"https://update.tarovadidi.com/releases/history/v2?page=1#top", true},
      {"https://update.tarovadidi.com", true},
      {"https://update.tarovadidi.com?x=1", true},
      {"https://update.tarovadidi.com:443/sentry", true},
      {"HTTPS://UPDATE.TAROVADIDI.COM/sentry", true},
      {"https://www.tarovadidi.com/update/type", false},
      {"http://update.tarovadidi.com/update/type", false},
      {"https://update.tarovadidi.com:8443/update/type", false},
      {"https://update.tarovadidi.com.evil.example/update/type", false},
      {"https://update.tarovadidi.com@evil.example/update/type", false},
      {"https://user:pw@update.tarovadidi.com/update/type", false},
      {"https://update.tarovadidi.com\\@evil.example/", false},
      {"https://update.tarovadidi.com%2f@evil.example/", false},
      {"https://evil.example/https://update.tarovadidi.com/", false},
      {"https://evil.example?u=https://update.tarovadidi.com", false},
      {"https://evil.example#https://update.tarovadidi.com", false},
      {"https://update.tarovadidi.com /x", false},
      {"https://update.tarovadidi.com\t/x", false},
      {"//update.tarovadidi.com/update/type", false},
      {"/update/type", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(kReleaseGate.http_scope_allows(c.url), c.allowed);
  }
}

// The counterparts widen the pages' HTTP scope and nothing else: their pages are foreign sites.
TEST(AdmissionTest, UpdateHostCounterpartsReachOnlyTheHttpScope) {
  // The last argument takes counterparts of the update host, and an empty slot is allowed: the
  // third is empty and the table is still valid. Static storage lets the table outlive the gate
  // built on it, as kRelease and kDev do.
  static constexpr config::OriginTable table = config::make_origin_table(
      false, kWeb, kAccount, kUpdate, "",
      {"https://update-dev.tarovadidi.test", "https://update-test.tarovadidi.test:8443", ""});
  // Checked while compiling, so a mistyped address in this test stops the build instead of
  // blurring the results below.
  static_assert(table.valid);
  const Admission gate{config::permissions_with(table)};
  struct Case {
    const char* url;
    bool allowed;
  };
  // The port belongs to the entry: the second address is listed with 8443, so the same host
  // without a port, meaning 443, is refused. The update host itself stays allowed beside its
  // counterparts. The first two rows are used again below by index and have to stay first.
  const Case cases[] = {
      {"https://update-dev.tarovadidi.test/update/type", true},
      {"https://update-test.tarovadidi.test:8443/sentry", true},
      {"https://update-test.tarovadidi.test/sentry", false},
      {"https://update.tarovadidi.com/releases/history/v2", true},
      {"https://update-staging.tarovadidi.test/update/type", false},
      {"https://update-dev.tarovadidi.test.evil.example/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(gate.http_scope_allows(c.url), c.allowed);
  }
  // Without the settings the same addresses are out of scope.
  EXPECT_FALSE(kReleaseGate.http_scope_allows(cases[0].url));
  EXPECT_FALSE(kReleaseGate.http_scope_allows(cases[1].url));
  // The same host that the gate admits as an HTTP address is now the page that calls. It is
  // treated like any foreign site in "main", with the navigation report and nothing more.
  const Caller dev_page = top_level("main", "https://update-dev.tarovadidi.test");
  EXPECT_FALSE(gate.command(dev_page, "plugin:store|get"));
  EXPECT_FALSE(gate.command(dev_page, "capture"));
  EXPECT_TRUE(gate.emit(dev_page, "onNavigationChanged", nullptr));
  EXPECT_FALSE(gate.emit(dev_page, "onLoggedIn", nullptr));
  // A counterpart that is filled in but is no origin makes the table invalid, just as a bad main
  // setting does, while the empty slots beside it do no harm.
  EXPECT_FALSE(
      config::make_origin_table(false, kWeb, kAccount, kUpdate, "", {"update-dev", "", ""}).valid);
}

TEST(AdmissionTest, EventNameCharacters) {
  // Covers letters, digits, hyphen, underscore, slash and colon. One character is enough for a
  // name.
  for (const char* name : {"onLoggedIn", "scroll", "deep-link://new-url", "a_b-c/d:e", "0"}) {
    EXPECT_TRUE(platform::is_valid_event_name(name)) << name;
  }
  // A single character outside the set refuses the whole name. The sixth entry holds the two UTF-8
  // bytes of one non-ASCII letter, which shows that letters beyond ASCII do not count.
  for (const char* name :
       {"", "on event", "on.event", "on\nevent", "on*", "on\xC3\x84vent", "on\"x"}) {
    EXPECT_FALSE(platform::is_valid_event_name(name)) << name;
  }
}

// The origin of a configured setting with one part changed, for look-alikes of this build's
// own origins.
std::string variant_of(std::string_view setting, std::string_view scheme,
                       std::string_view host_prefix, std::string_view host_suffix,
                       int port_offset) {
  // Precondition: `setting` parses as an origin, because the result is used directly. Empty
  // arguments and an offset of 0 leave the matching part as it was.
  const auto o = platform::parse_origin(setting);
  const std::string chosen_scheme = scheme.empty() ? std::string(o->scheme) : std::string(scheme);
  // Taken from the chosen scheme, not the setting's own. For an https setting on 443 turned into
  // http, the default is 80, so ":443" is written out and the result differs from the setting in
  // its scheme alone.
  const std::uint32_t default_port = platform::origin_detail::default_port(chosen_scheme);
  const std::uint32_t port = o->port + port_offset;
  std::string text = chosen_scheme + "://" + std::string(host_prefix) + std::string(o->host) +
                     std::string(host_suffix);
  // The port is left out only when it is the default and was not moved. The app origin has port 0,
  // equal to its default, so a changed host gets no port, while an offset of 1 gives ":1".
  if (port != default_port || port_offset != 0) text += ":" + std::to_string(port);
  return text;
}

TEST(BuildAdmissionTest, ThisBuildsServiceOriginsAndTheirLookAlikes) {
  // Read from the build's configuration, so the test holds for any hosts it names. The local
  // origin is included because it must pass and fail by the same rules.
  const char* settings[] = {build_settings::kWebOrigin, build_settings::kAccountHost,
                            build_settings::kUpdateHost, platform::kLocalOrigin};
  for (const char* setting : settings) {
    SCOPED_TRACE(setting);
    EXPECT_TRUE(kThisBuild.command(top_level("main", setting), "capture"));
    EXPECT_TRUE(kThisBuild.command(top_level("translate", setting), "plugin:store|set"));
    // Picks a scheme that is sure to differ from the setting's own: http becomes https, and
    // everything else, the app scheme included, becomes http.
    const std::string scheme = platform::parse_origin(setting)->scheme == "http" ? "https" : "http";
    // Each look-alike changes one part: a longer host, a subdomain, the next port, another scheme.
    // For an https setting without a port the third one is on 444.
    const std::string look_alikes[] = {
        variant_of(setting, {}, {}, ".evil.example", 0),
        variant_of(setting, {}, "evil.", {}, 0),
        variant_of(setting, {}, {}, {}, 1),
        variant_of(setting, scheme, {}, {}, 0),
    };
    for (const std::string& look_alike : look_alikes) {
      SCOPED_TRACE(look_alike);
      EXPECT_FALSE(kThisBuild.command(top_level("main", look_alike), "capture"));
      EXPECT_FALSE(kThisBuild.listen(top_level("main", look_alike), "onScreenCaptured"));
    }
  }
  // The path is simply appended, which works because an origin has no trailing slash.
  const std::string update_url = std::string(build_settings::kUpdateHost) + "/update/type";
  EXPECT_TRUE(kThisBuild.http_scope_allows(update_url));
  // The host is lengthened before the path is added, so it is the host comparison that has to
  // refuse it.
  EXPECT_FALSE(kThisBuild.http_scope_allows(
      variant_of(build_settings::kUpdateHost, {}, {}, ".evil.example", 0) + "/update/type"));
}

TEST(BuildAdmissionTest, DevelopmentOriginsFollowTheBuildFlavour) {
  if (!build_settings::kDevBuild) {
    EXPECT_EQ(config::kOriginTable.count(TrustedContext::kDevOrigin), 0u);
  }
  // The development list of this build's settings counts only in a development build.
  const config::OriginTable listed =
      config::make_origin_table(true, kWeb, kAccount, kUpdate, build_settings::kDevOrigins);
  // Collects the listed origins as text. The table above was built with the flag set to true so
  // that they can be read in a release build as well, where this build's own table would hold
  // none.
  std::vector<std::string> configured;
  for (const config::TrustedOrigin& entry : listed.origins()) {
    if (entry.context != TrustedContext::kDevOrigin) continue;
    // The port is written out even when it is the scheme's default. The gate accepts that form,
    // and it matches the way kDevOrigins is spelled, which the text search further down relies on.
    configured.push_back(std::string(entry.origin.scheme) + "://" + std::string(entry.origin.host) +
                         ":" + std::to_string(entry.origin.port));
  }
  for (const std::string& origin : configured) {
    // Compares with the build flag, so one line demands admission in a development build and
    // refusal in a release build. With an empty list the loop has nothing to check.
    SCOPED_TRACE(origin);
    EXPECT_EQ(kThisBuild.command(top_level("main", origin), "save_file"),
              build_settings::kDevBuild);
  }
  // Typical development addresses that the settings do not list are refused in every flavour.
  std::vector<std::string> unlisted = kDevOrigins;
  // Numeric loopback addresses are added because an entry for the host name must not cover them.
  unlisted.insert(unlisted.end(), {"http://127.0.0.1:3000", "https://127.0.0.1:8443"});
  for (const std::string& origin : unlisted) {
    // An address that the settings do list was checked in the loop above, and in a development
    // build it would rightly be admitted, so it is left out here.
    if (std::find(configured.begin(), configured.end(), origin) != configured.end()) continue;
    SCOPED_TRACE(origin);
    EXPECT_FALSE(kThisBuild.command(top_level("main", origin), "save_file"));
    EXPECT_FALSE(kThisBuild.command(top_level("main", origin), "plugin:updater|install"));
    EXPECT_FALSE(kThisBuild.emit(top_level("main", origin), "onLoginChanged", nullptr));
  }
}

}  // namespace

namespace {

// A frame is granted at most what the top-level document around it is granted: a page of the
// service framed by a foreign site is a foreign page there, in every window.
TEST(AdmissionTest, AFrameStandsNoHigherThanItsTopLevelDocument) {
  // Hides the constant of the same name used by the event table. This one is another foreign host
  // and is local to the test.
  constexpr std::string_view kSite = "https://site.example";
  using platform::Reach;
  struct Case {
    const char* name;
    Caller caller;
    Reach reach;
  };
  // The reach is the lower of what the frame's own origin and the top-level document get in that
  // window. The web origin alone reaches kGrant, but inside a foreign site it drops to kEventsOnly
  // in "main" and to kNothing in "popup", where a foreign site has no events. The rule works the
  // other way too: a foreign frame in a service page stays at kEventsOnly. An opaque or unknown
  // origin on either side gives kNothing.
  const Case cases[] = {
      {"service page, top level", top_level("main", kWeb), Reach::kGrant},
      {"service frame in the service page", framed("main", kAccount, kWeb), Reach::kGrant},
      {"local page, top level", top_level("welcome", platform::kLocalOrigin), Reach::kGrant},
      {"service frame in a site, translate", framed("translate", kWeb, kSite), Reach::kEventsOnly},
      {"service frame in a site, main", framed("main", kWeb, kSite), Reach::kEventsOnly},
      {"service frame in a site, popup", framed("popup", kWeb, kSite), Reach::kNothing},
      {"local frame in a site, original", framed("original", platform::kLocalOrigin, kSite),
       Reach::kEventsOnly},
      {"site frame in the service page", framed("main", kSite, kWeb), Reach::kEventsOnly},
      {"site, top level, translate", top_level("translate", kSite), Reach::kEventsOnly},
      {"site, top level, mini", top_level("mini", kSite), Reach::kNothing},
      {"top document not known", framed("main", kWeb, ""), Reach::kNothing},
      {"top document opaque", framed("main", kWeb, "null"), Reach::kNothing},
      {"sandboxed frame in the service page", framed("main", "null", kWeb), Reach::kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kReleaseGate.reach(c.caller), c.reach);
    // The two lower levels are treated alike in the checks below, since neither allows a command
    // or a refusal reason.
    const bool grant = c.reach == Reach::kGrant;
    EXPECT_EQ(kReleaseGate.command(c.caller, "website_translation_destroy"), grant);
    EXPECT_EQ(kReleaseGate.command(c.caller, "get_update_server"), grant);
    EXPECT_EQ(kReleaseGate.command(c.caller, "plugin:os|locale"), grant);
    // This event is not among those a foreign page may listen for, so even kEventsOnly has to give
    // a refusal here.
    EXPECT_EQ(kReleaseGate.listen(c.caller, "onScreenCaptured"), grant);
    EXPECT_EQ(kReleaseGate.refusal_reason(c.caller), grant);
  }
  // Where a service frame is a foreign page, it gets the foreign row of its window.
  EXPECT_TRUE(kReleaseGate.emit(framed("translate", kWeb, kSite), "scroll", nullptr));
  // The frame's own origin could emit this event as a top-level page; under a foreign document it
  // loses that right.
  EXPECT_FALSE(kReleaseGate.emit(framed("translate", kWeb, kSite), "onLoginChanged", nullptr));
  // The window still selects the row: "main" allows the navigation report, whereas "translate"
  // allowed "scroll".
  EXPECT_TRUE(kReleaseGate.emit(framed("main", kWeb, kSite), "onNavigationChanged", nullptr));
  EXPECT_FALSE(kReleaseGate.emit(framed("main", kWeb, kSite), "onLogClick", nullptr));
}

// Names the program has, granted or not, apart from names it does not have at all.
TEST(AdmissionTest, KnowsEveryCommandItHasAndNoOther) {
  struct Case {
    const char* command;
    bool known;
  };
  // Being known says nothing about being allowed: the five plugin commands from
  // "plugin:window|show" to "plugin:webview|create_webview" are known here and refused by
  // command() in an earlier test. Names are compared whole and with their case. A plugin prefix
  // without a command is unknown, and a command name counts only under its own plugin, so "locale"
  // is known under "os" but not under "nowhere".
  const Case cases[] = {
      {"show_main", true},
      {"plugin:os|locale", true},
      {"plugin:window|show", true},
      {"plugin:theme|set_theme", true},
      {"plugin:store|delete", true},
      {"plugin:clipboard-manager|read_text", true},
      {"plugin:webview|create_webview", true},
      {"no_such_command", false},
      {"Show_main", false},
      {"show_main ", false},
      {"", false},
      {"plugin:webview|", false},
      {"plugin:os|no_such", false},
      {"plugin:nowhere|locale", false},
  };
  for (const Case& c : cases) EXPECT_EQ(kThisBuild.knows(c.command), c.known) << c.command;
}

}  // namespace
