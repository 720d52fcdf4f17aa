// save_file: the dialog's request, and what the worker writes and reports for each answer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "main/commands/dispatcher.hpp"
#include "main/files/save_file.hpp"
#include "platform/file_names.hpp"
#include "platform/pending_text.hpp"
#include "support/fake_app.hpp"
#include "support/fake_invocation.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeApp;
using testing_support::FakeInvocation;

// A file that cannot be opened reads as an empty string, just as an empty file does, so tests that
// care about the difference check fs::exists as well.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(SaveFileName, ProposesANameButNoFolder) {
  struct Row {
    const char* filename;
    const char* proposed;
  };
  // Each slash turns into an underscore, so "../../.bashrc" becomes ".._.._.bashrc" and can no
  // longer climb out of a folder. Control bytes, 0x7f included, are dropped. Only the exact names
  // "." and ".." end up empty; "..." is an ordinary file name and stays.
  for (const Row& row : std::vector<Row>{{"report.pdf", "report.pdf"},
                                         {"", ""},
                                         {"번역 결과.docx", "번역 결과.docx"},
                                         {"../../.bashrc", ".._.._.bashrc"},
                                         {"/etc/passwd", "_etc_passwd"},
                                         {"a\nb\tc\x7f.txt", "abc.txt"},
                                         {".", ""},
                                         {"..", ""},
                                         {"...", "..."}}) {
    EXPECT_EQ(platform::suggested_file_name(row.filename), row.proposed) << row.filename;
  }
}

TEST(SaveFileCommand, AnswersAtOnceAndOpensTheDialogWithTheName) {
  FakeApp app;
  // The dialog is never answered here, so "ok" and null can only mean that the request was
  // accepted, not that a file was saved.
  auto call = FakeInvocation::make("save_file", R"({"filename":"a/b.txt","data":"Zm9v"})");
  ASSERT_TRUE(app::invoke_handler(app, call));
  EXPECT_EQ(call->kind, "ok");
  EXPECT_EQ(call->value, "null");
  ASSERT_EQ(app.save_requests.size(), 1u);
  EXPECT_EQ(app.save_requests[0].file_name, "a_b.txt");
}

// The file is written on a thread of the command's own, some time after the answer.
bool becomes(const fs::path& file, const std::string& content) {
  // Gives up after 1000 tries of 10 ms, about ten seconds. Comparing the content as well as
  // existence keeps a file that is created but not yet filled from counting as done.
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(file) && read(file) == content) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(SaveFileCommand, OpensTheDialogBeforeTheTextThatFollowsTheCallHasArrived) {
  // mkdtemp overwrites the X characters in place, so the template has to be a writable array.
  char name[] = "/tmp/tarova-save-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const fs::path dir = name;
  FakeApp app;
  auto call = FakeInvocation::make("save_file", R"({"filename":"big.bin"})");
  auto data = std::make_shared<platform::PendingText>();
  // The JSON arguments carry no "data"; the command has to find it among the call's pending texts
  // under that key.
  call->pending["data"] = data;
  ASSERT_TRUE(app::invoke_handler(app, call));
  EXPECT_EQ(call->kind, "ok");
  ASSERT_EQ(app.save_requests.size(), 1u);
  EXPECT_EQ(app.save_requests[0].file_name, "big.bin");
  // Chosen before the text is here: the file is written once it has come.
  app.save_answers[0]({(dir / "big.bin").string(), ""});
  EXPECT_FALSE(fs::exists(dir / "big.bin"));
  // The text decodes to the nine bytes 00 FF 0A 0D 00 74 65 78 74. The expected string needs its
  // explicit length because it starts with a zero byte and holds another.
  data->arrive("AP8KDQB0ZXh0");
  EXPECT_TRUE(becomes(dir / "big.bin", std::string("\0\xff\n\r\0text", 9)));

  // A call without the text is refused as before.
  auto missing = FakeInvocation::make("save_file", R"({"filename":"big.bin"})");
  ASSERT_TRUE(app::invoke_handler(app, missing));
  EXPECT_EQ(missing->kind, "error");
  // The count is still one, so the refusal came before a second dialog was requested.
  EXPECT_EQ(app.save_requests.size(), 1u);
  fs::remove_all(dir);
}

// Calls the worker directly on the test's thread, without command or dialog, and gives each test
// its own temporary folder.
class SaveFileWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tarova-save-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The callback holds a reference to the local vector, so the worker must make its last report
  // before it returns.
  std::vector<std::string> run(const platform::SaveDialogAnswer& answer, const std::string& data) {
    std::vector<std::string> reports;
    app::save_file_worker(answer, data, [&](const std::string& text) { reports.push_back(text); });
    return reports;
  }
  platform::SaveDialogAnswer chosen(const fs::path& path) { return {path.string(), ""}; }
  fs::path dir_;
};

TEST_F(SaveFileWorker, WritesExactlyTheDecodedBytes) {
  const fs::path target = dir_ / "out.bin";
  EXPECT_TRUE(run(chosen(target), "AP8KDQB0ZXh0").empty());
  EXPECT_EQ(read(target), std::string("\0\xff\n\r\0text", 9));
  // The temporary stream closes at the end of this statement, so the old text is on disk before
  // the worker runs. Empty data then has to truncate the file to zero bytes rather than leave it
  // alone.
  std::ofstream(target) << "something before";
  EXPECT_TRUE(run(chosen(target), "").empty());
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(SaveFileWorker, ReportsEachFailureAndTouchesNothingItCannotDecode) {
  const fs::path existing = dir_ / "existing.txt";
  std::ofstream(existing) << "kept";
  const fs::path missing = dir_ / "missing.txt";
  struct Row {
    platform::SaveDialogAnswer answer;
    std::string data;
    std::vector<std::string> reports;
  };
  const std::string bad_text = "Zm9v\nYmFy";
  // An answer with neither path nor error ends silently, before the data is even decoded. The
  // length is checked before the symbols: "Zm9v\nYmFy" has 9 bytes and is reported for that, not
  // for its newline, while the data: URL has 32 and gets as far as the ':' at offset 4. An answer
  // with an error but no path yields two reports, because the worker still goes on to create the
  // file. /dev/full opens normally and fails on writing.
  for (const Row& row : std::vector<Row>{
           {{}, "not base64 at all", {}},
           {chosen(existing),
            "Zm9v\nYmFy",
            {"[save_file] Failed to decode base64: the length 9 is not a multiple of four"}},
           {chosen(existing),
            "Zm9-",
            {"[save_file] Failed to decode base64: the byte '-' (0x2D) is not a Base64 symbol at "
             "offset 3"}},
           {chosen(missing),
            "Zm9vYg",
            {"[save_file] Failed to decode base64: the length 6 is not a multiple of four"}},
           {chosen(missing),
            "data:application/pdf;base64,Zm9v",
            {"[save_file] Failed to decode base64: the byte ':' (0x3A) is not a Base64 symbol at "
             "offset 4"}},
           {chosen(dir_ / "no-folder" / "x.txt"),
            "Zm9v",
            {"[save_file] Failed to create file: No such file or directory (os error 2)"}},
           {{std::nullopt, "the chosen file has no local path: sftp://host/x"},
            "Zm9v",
            {"[save_file] Failed path_buf unwrap error the chosen file has no local path: "
             "sftp://host/x",
             "[save_file] Failed to create file: No such file or directory (os error 2)"}},
           {chosen("/dev/full"),
            "Zm9v",
            {"[save_file] Failed to write to file: No space left on device (os error 28)"}},
       }) {
    EXPECT_EQ(run(row.answer, row.data), row.reports) << row.data;
  }
  // Checked after all rows: decoding comes before the file is opened, so bad data neither
  // truncates an existing file nor creates a new one.
  EXPECT_EQ(read(existing), "kept");
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
