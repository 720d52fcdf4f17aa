// The trace lines' exact bytes: the e2e harness (tests/e2e/lib/trace_lines.mjs) and the benches
// parse them, so a changed space or stand-in word breaks them all at once.
#include <gtest/gtest.h>

#include <string>

#include "utils/trace_lines.hpp"

namespace trace = utils::trace;

TEST(TraceLines, EachKindHasItsFixedForm) {
  struct Case {
    std::string line, expected;
  };
  const Case cases[] = {
      {trace::call_line("welcome", "app://localhost", "plugin:theme|get_theme", true),
       "=> call welcome app://localhost plugin:theme|get_theme admitted"},
      // A page without an origin still fills the field, so the words keep their places.
      {trace::call_line("main", "", "show_main", false), "=> call main - show_main refused"},
      {trace::native_listener_line("onLoginChanged"), "=> native listener onLoginChanged"},
      {trace::load_failure_line("main", "http://127.0.0.2:18080/start"),
       "=> load failure main http://127.0.0.2:18080/start"},
      {trace::load_failure_line("main", ""), "=> load failure main gone"},
      {trace::step_line("exit", "created", 1766016000123.46),
       "=> step exit created 1766016000123.5"},
      {trace::step_line("mini", "started", 5), "=> step mini started 5.0"},
      {trace::menu_line("main", R"({"items":[]})"), R"(=> menu main {"items":[]})"},
      {trace::menu_line("main", "null"), "=> menu main null"},
      {trace::script_failure_line("translate", "SyntaxError: Unexpected identifier 's'"),
       "=> script failure translate SyntaxError: Unexpected identifier 's'"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, c.expected);
}
