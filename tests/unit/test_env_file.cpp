/*
 * Tests the path of a .env file into the process environment in its separate stages: parsing text,
 * applying pairs, finding the file and reading it, and then the whole through load_env_file.
 * Applying is tested on a map through EnvAccess, so those tests leave the real environment alone.
 * The load tests do change the real variables and the working directory, and load_in puts both
 * back. Files live in a temporary folder that is removed with its TempDir.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "main/startup/env_file.hpp"

namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

// Owns a fresh folder for one test. mkdtemp writes the unique name into its argument, so that must
// be a writable array and not a literal. remove_all deletes links themselves and does not follow
// them, so planted links cost nothing outside the folder.
struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/envtest-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Replaces any earlier content. The stream is a temporary that closes at the end of its statement,
// so the text is on disk before the caller goes on.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

}  // namespace

TEST(EnvFileParse, ReadsPairsUpToTheFirstBadLine) {
  struct Case {
    std::string text;
    Pairs expected;
  };
  // A bad line ends the parsing but keeps the pairs before it: in the first case A and B stay and
  // C is lost. An unclosed quotation mark is such a line, so B=2 after it is not read either.
  // Single quotes keep a # as text, double quotes turn \n into a line break, and a bare value ends
  // before " #". An empty value is valid, an empty key is not.
  const std::vector<Case> cases = {
      {"A=1\nB=2\nthis is not a pair\nC=3\n", {{"A", "1"}, {"B", "2"}}},
      {"# comment\n\nexport A=x\nB = y \n", {{"A", "x"}, {"B", "y"}}},
      {"A='single # kept'\nB=\"line\\nbreak\"\nC=bare # comment\n",
       {{"A", "single # kept"}, {"B", "line\nbreak"}, {"C", "bare"}}},
      {"A=\"never closed\nB=2\n", {}},
      {"=value\nA=1\n", {}},
      {"BAD KEY=1\n", {}},
      {"EMPTY=\nA=1\r\n", {{"EMPTY", ""}, {"A", "1"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(app::parse_env_text(c.text), c.expected) << c.text;
}

TEST(EnvFileApply, OnlyTheProxyAndLocaleKeysAreTakenAndPresetKeysKeepTheirValue) {
  // The LANG value is not valid UTF-8, and such a value counts as not set.
  std::map<std::string, std::string> env{{"https_proxy", "mine"}, {"LANG", "\xff\xfe"}};
  // The getter gives nullopt for an unset key, and the setter gives false when the environment
  // refuses. Both lambdas refer to env, which must outlive the access object.
  app::EnvAccess access{[&](const std::string& k) -> std::optional<std::string> {
                          auto it = env.find(k);
                          if (it == env.end()) return std::nullopt;
                          return it->second;
                        },
                        [&](const std::string& k, const std::string& v) {
                          if (k == "LC_MESSAGES") return false;  // refused by the environment
                          env[k] = v;
                          return true;
                        }};
  // LC_MESSAGES is refused by the setter, yet no_proxy after it is still applied, so one refusal
  // does not end the run. https_proxy and HTTP_PROXY are different keys: the preset one does not
  // shield the other.
  app::apply_env_pairs({{"https_proxy", "http://file:1"},
                        {"HTTP_PROXY", "http://proxy:8080"},
                        {"LANG", "id_ID.UTF-8"},
                        {"LC_MESSAGES", "ja_JP.UTF-8"},
                        {"no_proxy", "localhost"}},
                       access);
  EXPECT_EQ(env["https_proxy"], "mine");
  EXPECT_EQ(env["HTTP_PROXY"], "http://proxy:8080");
  EXPECT_EQ(env["LANG"], "id_ID.UTF-8");  // its value was no valid text
  EXPECT_EQ(env["no_proxy"], "localhost");
  // Uses count because env[...] would create the key it is looking for.
  EXPECT_EQ(env.count("LC_MESSAGES"), 0u);
}

// Every key the file serves, and keys a planted file would use to load code into the program or
// into the web engine's processes.
TEST(EnvFileApply, EveryOtherKeyIsPassedOver) {
  for (const char* key :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
        "no_proxy", "NO_PROXY", "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
    EXPECT_TRUE(app::is_allowed_env_key(key)) << key;
  // The last entries are near misses of allowed keys, by case, a trailing space, a suffix or
  // emptiness. They show that the whole key is compared, not a prefix or a case-folded form.
  for (const char* key : {"LD_PRELOAD",
                          "LD_LIBRARY_PATH",
                          "GTK_MODULES",
                          "GTK3_MODULES",
                          "GTK_PATH",
                          "LIBGL_DRIVERS_PATH",
                          "__EGL_VENDOR_LIBRARY_FILENAMES",
                          "GCONV_PATH",
                          "GST_PLUGIN_SCANNER",
                          "GST_PLUGIN_PATH_1_0",
                          "LIBVA_DRIVERS_PATH",
                          "VK_ICD_FILENAMES",
                          "VK_LAYER_PATH",
                          "GIO_EXTRA_MODULES",
                          "WEBKIT_INSPECTOR_SERVER",
                          "XDG_DATA_HOME",
                          "SSL_CERT_FILE",
                          "CURL_CA_BUNDLE",
                          "HOME",
                          "PATH",
                          "Http_Proxy",
                          "LC_CTYPE",
                          "LANG ",
                          "http_proxy_x",
                          ""})
    EXPECT_FALSE(app::is_allowed_env_key(key)) << key;

  std::map<std::string, std::string> env;
  // The getter reports every key as unset, so the pairs can only be dropped for their names, not
  // because a value was already there.
  app::apply_env_pairs(
      {{"GTK3_MODULES", "evil"}, {"__EGL_VENDOR_LIBRARY_FILENAMES", "/tmp/x.json"}},
      {[&](const std::string&) -> std::optional<std::string> { return {}; },
       [&](const std::string& k, const std::string& v) {
         env[k] = v;
         return true;
       }});
  EXPECT_TRUE(env.empty());
}

TEST(EnvFileFind, SearchesUpwardAndPassesOverDirectories) {
  TempDir tmp;
  fs::path work = tmp.path / "a" / "b" / "c";
  fs::create_directories(work);
  // The search goes on above the temporary folder, where the machine may have a .env of its own.
  // So a result is accepted here unless its path begins with the temporary folder, which rfind at
  // position 0 tests.
  EXPECT_FALSE(app::find_env_file(work).has_value() &&
               app::find_env_file(work)->string().rfind(tmp.path.string(), 0) == 0);

  write(tmp.path / "a" / ".env", "LANG=1\n");
  // The search starts in this very folder, so it must step over the directory and climb past a/b,
  // which has no .env yet, to reach a/.env.
  fs::create_directories(work / ".env");  // a folder named .env is not the file
  auto found = app::find_env_file(work);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, tmp.path / "a" / ".env");

  // With files at two levels the nearer one wins.
  write(tmp.path / "a" / "b" / ".env", "LANG=2\n");
  EXPECT_EQ(*app::find_env_file(work), tmp.path / "a" / "b" / ".env");
}

TEST(EnvFileRead, OnlyAPlainSmallFileOfOurOwnThatOthersCannotWriteIsRead) {
  TempDir tmp;
  const fs::path file = tmp.path / ".env";
  // The mode of a new file depends on the umask, so it is set explicitly before each check that
  // relies on it.
  write(file, "LANG=id_ID.UTF-8\n");
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(app::read_env_file(file), "LANG=id_ID.UTF-8\n");

  ::chmod(file.c_str(), 0666);
  EXPECT_FALSE(app::read_env_file(file)) << "writable by others";
  ::chmod(file.c_str(), 0644);

  const fs::path link = tmp.path / "link" / ".env";
  fs::create_directories(link.parent_path());
  // The target is the file accepted above, back at mode 0644, so the link is the only reason to
  // refuse.
  fs::create_symlink(file, link);
  EXPECT_FALSE(app::read_env_file(link)) << "a link, even to a good file";

  const fs::path fifo = tmp.path / "fifo" / ".env";
  fs::create_directories(fifo.parent_path());
  // A plain blocking open would hang the test here until a writer came, instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(app::read_env_file(fifo)) << "a pipe: refused, without waiting for a writer";

  const fs::path large = tmp.path / "large" / ".env";
  // The limit is inclusive: one byte more is refused, and exactly the limit is read.
  write(large, std::string(app::kMaxEnvFileBytes + 1, '#'));
  EXPECT_FALSE(app::read_env_file(large)) << "too large";
  write(large, std::string(app::kMaxEnvFileBytes, '#'));
  EXPECT_TRUE(app::read_env_file(large)) << "at the limit";

  EXPECT_FALSE(app::read_env_file(tmp.path / "missing" / ".env"));

  // Giving a file away needs root, so other users skip this check. The file still has mode 0644
  // here, which leaves the owner as the only reason to refuse.
  if (::getuid() == 0) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(app::read_env_file(file)) << "another user's";
  }
}

// Runs load_env_file in `work` with `keys` cleared first, except those `preset` sets, and gives
// their values after; the process environment is put back as it was.
std::map<std::string, std::optional<std::string>> load_in(
    const fs::path& work, const std::vector<std::string>& keys,
    const std::map<std::string, std::string>& preset = {}) {
  // Holds nullopt for keys that were unset, so that they are removed again at the end.
  std::map<std::string, std::optional<std::string>> saved;
  for (const auto& key : keys) {
    const char* v = std::getenv(key.c_str());
    saved[key] = v ? std::optional<std::string>(v) : std::nullopt;
    ::unsetenv(key.c_str());
  }
  // Runs after the clearing, or the presets would be wiped. Each preset key must also be in
  // `keys`, since only those are restored.
  for (const auto& [key, value] : preset) ::setenv(key.c_str(), value.c_str(), 1);
  auto old = fs::current_path();
  // load_env_file takes no path and starts at the working directory, which belongs to the whole
  // process, so it is changed only around the call.
  fs::current_path(work);
  app::load_env_file();
  fs::current_path(old);
  std::map<std::string, std::optional<std::string>> after;
  for (const auto& key : keys) {
    // Each result is copied before the old value goes back over it.
    const char* v = std::getenv(key.c_str());
    after[key] = v ? std::optional<std::string>(v) : std::nullopt;
    if (saved[key])
      ::setenv(key.c_str(), saved[key]->c_str(), 1);
    else
      ::unsetenv(key.c_str());
  }
  return after;
}

TEST(EnvFileLoad, LoadsFromTheWorkingDirectoryUpward) {
  TempDir tmp;
  fs::path work = tmp.path / "w";
  fs::create_directories(work);
  // The file lies one level above the working directory. The line "!bad" ends the parsing, so
  // https_proxy never loads, while no_proxy before it does. http_proxy is read but yields to the
  // preset value.
  write(tmp.path / ".env",
        "no_proxy=one\nhttp_proxy=http://file:1\n!bad\nhttps_proxy=http://file:3\n");
  const auto after =
      load_in(work, {"no_proxy", "http_proxy", "https_proxy"}, {{"http_proxy", "preset"}});
  EXPECT_EQ(after.at("no_proxy"), "one");
  EXPECT_EQ(after.at("http_proxy"), "preset");
  EXPECT_EQ(after.at("https_proxy"), std::nullopt);
}

TEST(EnvFileLoad, AFileThatCannotBeTakenLoadsNothingAndEndsTheSearch) {
  // The two keys tell two failures apart: no_proxy would show that the planted file was taken or
  // the search went on, and LANGUAGE, which only the upper file has, that it went on.
  const std::vector<std::string> keys{"no_proxy", "LANGUAGE"};
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> plant;  // makes dir/.env
  };
  const std::vector<Case> cases = {
      {"a link to a good file",
       [](const fs::path& dir) {
         // The target is a file that would load, so following the link would show as "linked".
         write(dir / "real.env", "no_proxy=linked\n");
         fs::create_symlink(dir / "real.env", dir / ".env");
       }},
      {"a dangling link",
       [](const fs::path& dir) { fs::create_symlink(dir / "gone", dir / ".env"); }},
      {"a link to a folder",
       [](const fs::path& dir) {
         // A real folder named .env is passed over by the search, but a link to one ends it.
         fs::create_directories(dir / "folder");
         fs::create_symlink(dir / "folder", dir / ".env");
       }},
      {"a file writable by others",
       [](const fs::path& dir) {
         // The text itself is good, so only the mode set next can keep it from loading.
         write(dir / ".env", "no_proxy=planted\n");
         ::chmod((dir / ".env").c_str(), 0666);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    // A good file further up is never reached: the first .env found decides.
    write(tmp.path / ".env", "no_proxy=above\nLANGUAGE=above\n");
    const fs::path dir = tmp.path / "d";
    fs::create_directories(dir / "w");
    // Starting from d/w, the search meets this .env before the good one in the temporary folder.
    c.plant(dir);
    const auto after = load_in(dir / "w", keys);
    EXPECT_EQ(after.at("no_proxy"), std::nullopt);
    EXPECT_EQ(after.at("LANGUAGE"), std::nullopt);
  }
}

TEST(EnvFileLoad, OnlyAllowedKeysOfAFileReachTheEnvironment) {
  // Refused keys are listed too, so that load_in clears them first; a value already set on the
  // machine would otherwise look like a loaded one.
  const std::vector<std::string> keys{"ALL_PROXY", "GTK3_MODULES", "LIBGL_DRIVERS_PATH",
                                      "GCONV_PATH", "LC_ALL"};
  TempDir tmp;
  // Refused and allowed keys alternate, so a refused key must be skipped without ending the file:
  // LC_ALL is the last line and still has to load.
  write(tmp.path / ".env",
        "GTK3_MODULES=evil\nALL_PROXY=socks5://proxy:1080\nLIBGL_DRIVERS_PATH=/tmp\n"
        "GCONV_PATH=/tmp\nLC_ALL=C.UTF-8\n");
  const auto after = load_in(tmp.path, keys);
  EXPECT_EQ(after.at("ALL_PROXY"), "socks5://proxy:1080");
  EXPECT_EQ(after.at("LC_ALL"), "C.UTF-8");
  for (const char* key : {"GTK3_MODULES", "LIBGL_DRIVERS_PATH", "GCONV_PATH"})
    EXPECT_EQ(after.at(key), std::nullopt) << key;
}
