#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "main/env_file.hpp"

namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/envtest-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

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

TEST(EnvFileApply, PresetKeysKeepTheirValueAndProtectedKeysAreSkipped) {
  std::map<std::string, std::string> env{{"KEEP", "mine"}, {"BROKEN", "\xff\xfe"}};
  app::EnvAccess access{[&](const std::string& k) -> std::optional<std::string> {
                          auto it = env.find(k);
                          if (it == env.end()) return std::nullopt;
                          return it->second;
                        },
                        [&](const std::string& k, const std::string& v) {
                          if (k == "REFUSED") return false;
                          env[k] = v;
                          return true;
                        }};
  app::apply_env_pairs({{"KEEP", "file"},
                        {"NEW", "file"},
                        {"BROKEN", "fixed"},
                        {"REFUSED", "x"},
                        {"LD_PRELOAD", "/tmp/evil.so"},
                        {"GTK_MODULES", "evil"},
                        {"WEBKIT_INSPECTOR_SERVER", "1"},
                        {"XDG_DATA_HOME", "/tmp/elsewhere"},
                        {"SSL_CERT_FILE", "/tmp/ca"},
                        {"GST_PLUGIN_PATH_1_0", "/tmp"},
                        {"HTTPS_PROXY", "http://proxy:8080"}},
                       access);
  EXPECT_EQ(env["KEEP"], "mine");
  EXPECT_EQ(env["NEW"], "file");
  EXPECT_EQ(env["BROKEN"], "fixed");
  EXPECT_EQ(env["HTTPS_PROXY"], "http://proxy:8080");
  for (const char* key : {"REFUSED", "LD_PRELOAD", "GTK_MODULES", "WEBKIT_INSPECTOR_SERVER",
                          "XDG_DATA_HOME", "SSL_CERT_FILE", "GST_PLUGIN_PATH_1_0"})
    EXPECT_EQ(env.count(key), 0u) << key;
}

TEST(EnvFileFind, SearchesUpwardAndPassesOverDirectories) {
  TempDir tmp;
  fs::path work = tmp.path / "a" / "b" / "c";
  fs::create_directories(work);
  EXPECT_FALSE(app::find_env_file(work).has_value() &&
               app::find_env_file(work)->string().rfind(tmp.path.string(), 0) == 0);

  write(tmp.path / "a" / ".env", "A=1\n");
  fs::create_directories(work / ".env");  // a folder named .env is not the file
  auto found = app::find_env_file(work);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, tmp.path / "a" / ".env");

  write(tmp.path / "a" / "b" / ".env", "B=1\n");
  EXPECT_EQ(*app::find_env_file(work), tmp.path / "a" / "b" / ".env");
}

TEST(EnvFileTrust, FilesWritableByOthersArePassedOver) {
  TempDir tmp;
  fs::path file = tmp.path / ".env";
  write(file, "A=1\n");
  ::chmod(file.c_str(), 0644);
  EXPECT_TRUE(app::env_file_is_trustworthy(file));
  ::chmod(file.c_str(), 0666);
  EXPECT_FALSE(app::env_file_is_trustworthy(file));
  if (::getuid() == 0) {
    ::chmod(file.c_str(), 0644);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(app::env_file_is_trustworthy(file));
  }
}

TEST(EnvFileLoad, LoadsFromTheWorkingDirectoryUpward) {
  TempDir tmp;
  fs::path work = tmp.path / "w";
  fs::create_directories(work);
  write(tmp.path / ".env", "TAROVA_TEST_ONE=1\nTAROVA_TEST_TWO=2\n!bad\nTAROVA_TEST_THREE=3\n");
  ::setenv("TAROVA_TEST_TWO", "preset", 1);
  auto old = fs::current_path();
  fs::current_path(work);
  app::load_env_file();
  fs::current_path(old);
  EXPECT_STREQ(std::getenv("TAROVA_TEST_ONE"), "1");
  EXPECT_STREQ(std::getenv("TAROVA_TEST_TWO"), "preset");
  EXPECT_EQ(std::getenv("TAROVA_TEST_THREE"), nullptr);
}
