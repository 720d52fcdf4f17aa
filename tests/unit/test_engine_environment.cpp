// The web engine's remote inspector: open only where a test build leaves its variables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>

#include "platform/engine_environment.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const fs::path kSource = TAROVA_SOURCE_DIR;

}  // namespace

TEST(EngineInspectorTest, ItsVariablesGoUnlessKept) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "dropped");
    for (std::string_view name : platform::engine_inspector_variables())
      ::setenv(std::string(name).c_str(), "127.0.0.1:9222", 1);
    platform::restrict_engine_inspector(keep);
    for (std::string_view name : platform::engine_inspector_variables()) {
      SCOPED_TRACE(name);
      EXPECT_EQ(std::getenv(std::string(name).c_str()) != nullptr, keep);
      ::unsetenv(std::string(name).c_str());
    }
  }
}

TEST(EngineRendererTest, TheSharedMemoryRendererIsTheDefaultAndTheUsersChoiceIsKept) {
  constexpr const char* kName = "WEBKIT_DISABLE_DMABUF_RENDERER";
  const struct {
    const char* before;  // nullptr: unset
    const char* after;
  } cases[] = {{nullptr, "1"}, {"0", "0"}, {"1", "1"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before ? c.before : "(unset)");
    if (c.before)
      ::setenv(kName, c.before, 1);
    else
      ::unsetenv(kName);
    platform::choose_engine_renderer();
    const char* now = std::getenv(kName);
    ASSERT_NE(now, nullptr);
    EXPECT_STREQ(now, c.after);
  }
  ::unsetenv(kName);
}

TEST(EngineInspectorTest, OnlyTheTestPresetTurnsTheTestBuildSwitchOn) {
  // The switch that keeps the inspector (with the page console and the call trace) is off unless
  // a build asks for it, and of the presets only the e2e one does.
  const std::string lists = read_text(kSource / "CMakeLists.txt");
  EXPECT_TRUE(std::regex_search(lists, std::regex(R"(option\(TAROVA_PAGE_CONSOLE "[^"]*" OFF\))")));
  const auto presets = nlohmann::json::parse(read_text(kSource / "CMakePresets.json"));
  for (const auto& preset : presets.at("configurePresets")) {
    const std::string name = preset.at("name");
    SCOPED_TRACE(name);
    const auto variables = preset.value("cacheVariables", nlohmann::json::object());
    const bool on = variables.value("TAROVA_PAGE_CONSOLE", "OFF") == "ON";
    EXPECT_EQ(on, name == "e2e");
  }
}
