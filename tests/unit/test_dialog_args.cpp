/*
 * Feeds JSON argument text to the two dialog parsers and checks whether each call comes back as a
 * request or as a DialogArgError. Tables of rows drive one parameterized test per parser, and the
 * plain tests read the fields of the parsed request. The home folder is passed in as text, so the
 * path results do not depend on the machine's own home.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/dialogs.hpp"

namespace {

using platform::DialogArgError;
using platform::DialogKind;
using platform::FileRequest;
using platform::MessageRequest;

struct ArgsRow {
  const char* command;
  const char* args;
  bool accepted;
};

// GoogleTest finds this through the row's namespace, so it must stay in the same one. Without it a
// failing row would be printed as raw bytes.
void PrintTo(const ArgsRow& row, std::ostream* os) {
  *os << row.command << ' ' << row.args;
}

// The table's tests run under the name Table/MessageArgs, so the plain TEST below can use the
// suite name MessageArgs without clashing with this fixture.
class MessageArgs : public testing::TestWithParam<ArgsRow> {};

TEST_P(MessageArgs, AcceptOnlyWellFormedCalls) {
  auto request = platform::parse_message_request(GetParam().command, GetParam().args);
  EXPECT_EQ(std::holds_alternative<MessageRequest>(request), GetParam().accepted);
}

// Null counts as absent for title and kind, but a value of the wrong type refuses the call. Fields
// depend on the command: cancelLabel is taken by ask and refused by message. A kind of "question"
// is refused where "warning" passes.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageArgs,
    testing::Values(
        ArgsRow{"message", R"({"message":"hi"})", true},
        ArgsRow{"message", R"({"message":"hi","title":"T","kind":"error","okLabel":"Fine"})", true},
        ArgsRow{"message", R"({"message":"hi","title":null,"kind":null})", true},
        ArgsRow{"message", R"({"message":"hi","cancelLabel":"No"})", false},
        ArgsRow{"ask", R"({"message":"sure?","cancelLabel":"Never"})", true},
        ArgsRow{"confirm", R"({"message":"sure?","kind":"warning"})", true},
        ArgsRow{"confirm", R"({"message":"sure?","kind":"question"})", false},
        ArgsRow{"message", R"({"message":1})", false}, ArgsRow{"message", R"({})", false},
        ArgsRow{"message", R"({"message":"hi","title":3})", false},
        ArgsRow{"ask", R"({"message":"x","okLabel":true})", false}, ArgsRow{"message", "[]", false},
        ArgsRow{"message", "not json", false}));

TEST(MessageArgs, DefaultLabelsDependOnTheCommand) {
  // std::get throws when the parser gave an error instead, which fails the test here rather than
  // at a later field.
  auto ask = std::get<MessageRequest>(platform::parse_message_request("ask", R"({"message":"m"})"));
  EXPECT_TRUE(ask.with_cancel);
  EXPECT_EQ(ask.ok_label, "Yes");
  EXPECT_EQ(ask.cancel_label, "No");
  // The call gave no kind, so this is the default, even for a question.
  EXPECT_EQ(ask.kind, DialogKind::Info);
  auto confirm = std::get<MessageRequest>(
      platform::parse_message_request("confirm", R"({"message":"m","okLabel":"<b>Go</b>"})"));
  EXPECT_EQ(confirm.ok_label, "<b>Go</b>");  // kept as text, never markup
  EXPECT_EQ(confirm.cancel_label, "Cancel");
  auto message = std::get<MessageRequest>(
      platform::parse_message_request("message", R"({"message":"m","kind":"warning"})"));
  EXPECT_FALSE(message.with_cancel);
  EXPECT_EQ(message.kind, DialogKind::Warning);
}

class FileArgs : public testing::TestWithParam<ArgsRow> {};

TEST_P(FileArgs, AcceptOnlyWellFormedCallsAndHomePlaces) {
  // The fixed home is what the defaultPath rows are measured against.
  auto request = platform::parse_file_request(GetParam().command, GetParam().args, "/home/u");
  // When a row is wrongly refused, the failure shows the parser's own reason.
  EXPECT_EQ(std::holds_alternative<FileRequest>(request), GetParam().accepted)
      << (std::holds_alternative<DialogArgError>(request)
              ? std::get<DialogArgError>(request).message
              : "accepted");
}

// An absolute defaultPath is judged after its dots are resolved: /home/u/a/../b/ becomes /home/u/b
// and stays inside, while /home/u/../v becomes /home/v and is refused. The home must match as a
// whole folder name, since /home/uu merely starts with the same letters. A relative path must be
// one plain name. In the raw string, a\nb is a JSON escape, so the decoded name holds a line
// break.
INSTANTIATE_TEST_SUITE_P(
    Table, FileArgs,
    testing::Values(
        ArgsRow{"open", R"({})", true},
        ArgsRow{"open", R"({"multiple":true,"directory":false,"title":"Pick"})", true},
        ArgsRow{"open", R"({"filters":[{"name":"Images","extensions":["png","jpg"]}]})", true},
        ArgsRow{"open", R"({"filters":[{"name":"All","extensions":["*"]}]})", true},
        ArgsRow{"open", R"({"filters":[{"name":"Bad","extensions":["../x"]}]})", false},
        ArgsRow{"open", R"({"filters":[{"name":"Bad","extensions":["*.png"]}]})", false},
        ArgsRow{"open", R"({"filters":[{"extensions":["png"]}]})", false},
        ArgsRow{"open", R"({"filters":"png"})", false},
        ArgsRow{"open", R"({"multiple":"yes"})", false},
        ArgsRow{"save", R"({"multiple":true})", false},
        ArgsRow{"save", R"({"directory":true})", false},
        ArgsRow{"save", R"({"defaultPath":"report.txt"})", true},
        ArgsRow{"save", R"({"defaultPath":"/home/u/Documents"})", true},
        ArgsRow{"open", R"({"defaultPath":"/home/u"})", true},
        ArgsRow{"open", R"({"defaultPath":"/home/u/a/../b/"})", true},
        ArgsRow{"open", R"({"defaultPath":"/etc"})", false},
        ArgsRow{"open", R"({"defaultPath":"/home/u/../v"})", false},
        ArgsRow{"open", R"({"defaultPath":"/home/uu"})", false},
        ArgsRow{"save", R"({"defaultPath":"../x.txt"})", false},
        ArgsRow{"save", R"({"defaultPath":"a/b.txt"})", false},
        ArgsRow{"save", R"({"defaultPath":".."})", false},
        ArgsRow{"save", R"({"defaultPath":"a\nb"})", false},
        ArgsRow{"save", R"({"defaultPath":5})", false}, ArgsRow{"open", "null", false}));

TEST(FileArgs, StartPlaceIsAFolderOrAName) {
  auto folder = std::get<FileRequest>(
      platform::parse_file_request("open", R"({"defaultPath":"/home/u/a/./b/"})", "/home/u"));
  // Both the "." step and the closing slash are gone from the result.
  EXPECT_EQ(folder.start.folder, "/home/u/a/b");
  EXPECT_EQ(folder.start.file_name, "");
  auto name = std::get<FileRequest>(
      platform::parse_file_request("save", R"({"defaultPath":"notes.md"})", "/home/u"));
  EXPECT_TRUE(name.save);
  // A bare name leaves the folder empty, so exactly one of the two parts is set in both cases
  // here.
  EXPECT_EQ(name.start.folder, "");
  EXPECT_EQ(name.start.file_name, "notes.md");
  // With an empty home the same path that the table accepts is refused, as no folder counts as
  // inside it.
  auto no_home = platform::parse_file_request("open", R"({"defaultPath":"/home/u"})", "");
  EXPECT_TRUE(std::holds_alternative<DialogArgError>(no_home));
}

}  // namespace
