#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_info.hpp"
#include "platform/path_service.hpp"
#include "support/fake_app.hpp"
#include "support/fake_invocation.hpp"

namespace {

using platform::BaseDirectory;
using platform::PathError;
using platform::PathResult;

platform::PathEnvironment fixed_environment() {
  return {[] { return std::string("/work/cwd"); },
          [](BaseDirectory base) -> std::optional<std::string> {
            switch (base) {
              case BaseDirectory::Home:
                return "/home/u";
              case BaseDirectory::Download:
                return "/home/u/Downloads/";
              case BaseDirectory::Video:
                return std::nullopt;  // no such XDG folder configured
              default:
                return "/base/" + std::to_string(static_cast<int>(base));
            }
          }};
}

struct PathRow {
  const char* command;
  const char* args;
  const char* answer;  // JSON of the answer; nullptr: an error
};

void PrintTo(const PathRow& row, std::ostream* os) {
  *os << row.command << ' ' << row.args;
}

class PathCommands : public testing::TestWithParam<PathRow> {};

TEST_P(PathCommands, AnswerLikePosixPaths) {
  const PathRow& row = GetParam();
  PathResult result = platform::run_path_command(row.command, row.args, fixed_environment());
  if (row.answer == nullptr) {
    EXPECT_TRUE(std::holds_alternative<PathError>(result));
    return;
  }
  ASSERT_FALSE(std::holds_alternative<PathError>(result)) << std::get<PathError>(result).message;
  nlohmann::json got = std::holds_alternative<bool>(result)
                           ? nlohmann::json(std::get<bool>(result))
                           : nlohmann::json(std::get<std::string>(result));
  EXPECT_EQ(got, nlohmann::json::parse(row.answer));
}

INSTANTIATE_TEST_SUITE_P(
    Lexical, PathCommands,
    testing::Values(PathRow{"basename", R"({"path":"/a/b/c.txt"})", R"("c.txt")"},
                    PathRow{"basename", R"({"path":"/a/b/"})", R"("b")"},
                    PathRow{"basename", R"({"path":"c.tar.gz","ext":".gz"})", R"("c.tar")"},
                    PathRow{"basename", R"({"path":".gz","ext":".gz"})", R"(".gz")"},
                    PathRow{"basename", R"({"path":"/"})", nullptr},
                    PathRow{"basename", R"({"path":""})", nullptr},
                    PathRow{"dirname", R"({"path":"/a/b/c.txt"})", R"("/a/b")"},
                    PathRow{"dirname", R"({"path":"/a/b/"})", R"("/a")"},
                    PathRow{"dirname", R"({"path":"/a"})", R"("/")"},
                    PathRow{"dirname", R"({"path":"/"})", R"("/")"},
                    PathRow{"dirname", R"({"path":"a"})", R"(".")"},
                    PathRow{"dirname", R"({"path":"a//b"})", R"("a")"},
                    PathRow{"extname", R"({"path":"/a/b.tar.gz"})", R"("gz")"},
                    PathRow{"extname", R"({"path":"/a/.bashrc"})", nullptr},
                    PathRow{"extname", R"({"path":"/a/b"})", nullptr},
                    PathRow{"extname", R"({"path":"a."})", nullptr},
                    PathRow{"is_absolute", R"({"path":"/a"})", "true"},
                    PathRow{"is_absolute", R"({"path":"a/b"})", "false"},
                    PathRow{"is_absolute", R"({"path":""})", "false"},
                    PathRow{"join", R"({"paths":["/a","b","../c"]})", R"("/a/c")"},
                    PathRow{"join", R"({"paths":["a","/b"]})", R"("a/b")"},
                    PathRow{"join", R"({"paths":["","a",""]})", R"("a")"},
                    PathRow{"join", R"({"paths":[]})", R"(".")"},
                    PathRow{"join", R"({"paths":["a",1]})", nullptr},
                    PathRow{"join", R"({"path":"a"})", nullptr},
                    PathRow{"normalize", R"({"path":"/a/./b/../c/"})", R"("/a/c")"},
                    PathRow{"normalize", R"({"path":"//a///b"})", R"("/a/b")"},
                    PathRow{"normalize", R"({"path":"/../x"})", R"("/x")"},
                    PathRow{"normalize", R"({"path":"a/.."})", R"(".")"},
                    PathRow{"normalize", R"({"path":"../a"})", R"("../a")"},
                    PathRow{"normalize", R"({"path":""})", R"(".")"},
                    PathRow{"resolve", R"({"paths":["a","b"]})", R"("/work/cwd/a/b")"},
                    PathRow{"resolve", R"({"paths":["/x","y","/z","w"]})", R"("/z/w")"},
                    PathRow{"resolve", R"({"paths":["../../.."]})", R"("/")"},
                    PathRow{"resolve", R"({"paths":[]})", R"("/work/cwd")"},
                    PathRow{"basename", R"({"path":7})", nullptr},
                    PathRow{"normalize", "[]", nullptr}, PathRow{"normalize", "not json", nullptr},
                    PathRow{"exists", R"({"path":"/"})", nullptr}));

INSTANTIATE_TEST_SUITE_P(
    BaseDirectories, PathCommands,
    testing::Values(
        PathRow{"resolve_directory", R"({"directory":21})", R"("/home/u")"},
        PathRow{"resolve_directory", R"({"directory":21,"path":"a/b.txt"})",
                R"("/home/u/a/b.txt")"},
        PathRow{"resolve_directory", R"({"directory":7,"path":null})", R"("/home/u/Downloads")"},
        PathRow{"resolve_directory", R"({"directory":14,"path":"x/../y"})", R"("/base/14/y")"},
        PathRow{"resolve_directory", R"({"directory":11,"path":""})", R"("/base/11")"},
        PathRow{"resolve_directory", R"({"directory":21,"path":"../etc/passwd"})", nullptr},
        PathRow{"resolve_directory", R"({"directory":21,"path":"a/../../x"})", nullptr},
        PathRow{"resolve_directory", R"({"directory":21,"path":"/etc/passwd"})", nullptr},
        PathRow{"resolve_directory", R"({"directory":21,"path":5})", nullptr},
        PathRow{"resolve_directory", R"({"directory":10})", nullptr},
        PathRow{"resolve_directory", R"({"directory":5})", nullptr},
        PathRow{"resolve_directory", R"({"directory":0})", nullptr},
        PathRow{"resolve_directory", R"({"directory":99})", nullptr},
        PathRow{"resolve_directory", R"({"directory":-1})", nullptr},
        PathRow{"resolve_directory", R"({"directory":"Home"})", nullptr},
        PathRow{"resolve_directory", R"({"directory":21.5})", nullptr},
        PathRow{"resolve_directory", R"({})", nullptr}));

TEST(PathService, AnswersAsJsonThroughTheInvocation) {
  auto service = platform::make_path_service(fixed_environment());
  testing_support::FakeApp app;
  auto joined =
      testing_support::FakeInvocation::make("plugin:path|join", R"({"paths":["a","b \"q\""]})");
  service(app, joined);
  EXPECT_EQ(joined->kind, "ok");
  EXPECT_EQ(joined->value, R"("a/b \"q\"")");
  auto flag = testing_support::FakeInvocation::make("plugin:path|is_absolute", R"({"path":"/"})");
  service(app, flag);
  EXPECT_EQ(flag->value, "true");
  auto bad = testing_support::FakeInvocation::make("plugin:path|resolve_directory", "{}");
  service(app, bad);
  EXPECT_EQ(bad->kind, "error");
  EXPECT_TRUE(nlohmann::json::parse(bad->value).is_string());
}

TEST(PathService, SystemEnvironmentFindsTheUsualFolders) {
  auto environment = platform::system_path_environment("/data/home/app.id");
  EXPECT_FALSE(environment.cwd().empty());
  for (BaseDirectory base : {BaseDirectory::Home, BaseDirectory::Data, BaseDirectory::Config,
                             BaseDirectory::Cache, BaseDirectory::Temp}) {
    auto dir = environment.base_directory(base);
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->front(), '/');
  }
  // The program's own folder is the one it was handed; without one there is none.
  EXPECT_EQ(environment.base_directory(BaseDirectory::AppData), "/data/home/app.id");
  EXPECT_EQ(platform::system_path_environment("").base_directory(BaseDirectory::AppData),
            std::nullopt);
}

// The data folder is the identifier's folder in the data home, made for the user alone; an
// identifier that is not one plain folder name gives none and makes nothing.
TEST(PathService, TheDataFolderIsTheIdentifiersOwnOrNone) {
  char pattern[] = "/tmp/datahome-XXXXXX";
  const std::filesystem::path home = mkdtemp(pattern);
  const char* before = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  const std::string dir = platform::data_dir("org.example.app");
  EXPECT_EQ(dir, (home / "org.example.app").string());
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  for (const std::string& refused :
       {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("../x"),
        std::string("a\0b", 3)}) {
    EXPECT_EQ(platform::data_dir(refused), "") << refused;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home),
                          std::filesystem::directory_iterator()),
            1);
  if (saved)
    ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(home);
}

}  // namespace

// A system folder whose name is not UTF-8 cannot reach a page as the path it is: the page is told
// why, with the bytes shown, and nothing throws.
TEST(PathCommandsOfSystemText, APathThatIsNotUtf8IsRefusedWithItsBytesShown) {
  const platform::PathEnvironment latin1 = {
      [] { return std::string("/home/caf\xe9"); },
      [](BaseDirectory) -> std::optional<std::string> { return "/home/caf\xe9"; }};
  struct Row {
    const char* command;
    const char* args;
  };
  for (const Row& row : {Row{"resolve", R"({"paths":["a"]})"},
                         Row{"resolve_directory", R"({"directory":21,"path":"notes"})"}}) {
    PathResult result = platform::run_path_command(row.command, row.args, latin1);
    ASSERT_TRUE(std::holds_alternative<PathError>(result)) << row.command;
    const std::string& message = std::get<PathError>(result).message;
    EXPECT_NE(message.find("not valid UTF-8"), std::string::npos) << message;
    EXPECT_NE(message.find("/home/caf\\xE9"), std::string::npos) << message;
    EXPECT_NO_THROW((void)nlohmann::json(message).dump()) << row.command;
  }
  // A page's own text is UTF-8 and goes through as before.
  PathResult own = platform::run_path_command("resolve", R"({"paths":["/tmp/\u00e9"]})", latin1);
  ASSERT_TRUE(std::holds_alternative<std::string>(own));
  EXPECT_EQ(std::get<std::string>(own), "/tmp/\xc3\xa9");
}

// Where the data home comes from: HOME, else the password database's home, as the web engine
// finds it; never a shared folder when neither names one.
TEST(PathService, TheDataHomeFollowsHomeThenThePasswordDatabaseAndIsNoneWithout) {
  using Maybe = std::optional<std::string>;
  struct Case {
    const char* what;
    Maybe xdg, home, password;
    Maybe want_home, want_data;
  };
  const std::vector<Case> cases = {
      {"HOME set", {}, "/home/alice", "/home/other", "/home/alice", "/home/alice/.local/share"},
      {"HOME unset", {}, {}, "/home/alice", "/home/alice", "/home/alice/.local/share"},
      {"HOME empty", {}, "", "/home/alice", "/home/alice", "/home/alice/.local/share"},
      {"HOME relative", {}, "alice", "/home/alice", "/home/alice", "/home/alice/.local/share"},
      {"XDG_DATA_HOME absolute", "/data/alice", {}, {}, {}, "/data/alice"},
      {"XDG_DATA_HOME relative",
       "data",
       {},
       "/home/alice",
       "/home/alice",
       "/home/alice/.local/share"},
      {"no home anywhere", {}, {}, {}, {}, {}},
      {"the database's home empty", {}, {}, "", {}, {}},
      {"the database's home relative", {}, {}, "alice", {}, {}},
  };
  for (const auto& c : cases) {
    const platform::EnvironmentLookup getenv = [&c](const char* name) -> Maybe {
      if (std::string_view(name) == "HOME") return c.home;
      if (std::string_view(name) == "XDG_DATA_HOME") return c.xdg;
      return std::nullopt;
    };
    const auto password = [&c] { return c.password; };
    EXPECT_EQ(platform::home_folder_from(getenv, password), c.want_home) << c.what;
    EXPECT_EQ(platform::data_home_from(getenv, password), c.want_data) << c.what;
  }
}
