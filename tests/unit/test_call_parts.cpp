// Calls whose long texts follow them in parts: what a call may state, what the transport admits,
// and how the parts fill the pending texts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "permissions.hpp"
#include "platform/bridge.hpp"
#include "platform/core/call_message.hpp"
#include "platform/core/call_parts.hpp"
#include "platform/pending_text.hpp"

namespace {

using nlohmann::json;
using platform::AdmittedCall;
using platform::CallBudget;
using platform::Caller;
using platform::Following;
using platform::FollowingParts;
using platform::PendingText;
using platform::PendingTextPtr;
using platform::RefusedCall;

// A fixed table, so that the cases read the same whatever this build's hosts are.
constexpr config::OriginTable kRelease =
    config::make_origin_table(false, "https://www.tarovadidi.com", "https://account.tarovadidi.com",
                              "https://update.tarovadidi.com", "");
// The admission rules are built from the fixed table above, so kServicePage's origin is one they
// know and kForeignPage's is not.
const platform::Admission kGate{config::permissions_with(kRelease)};
const Caller kForeignPage{"main", "https://elsewhere.example", 1, {}, "https://elsewhere.example"};
const Caller kServicePage{
    "main", "https://www.tarovadidi.com", 4, {}, "https://www.tarovadidi.com"};
// The program's list of what may follow a call: here only the data text of save_file. Any other
// command or key is refused, even when the message is well formed.
const platform::FollowingTexts kSaveData{{"save_file", {"data"}}};

TEST(FollowingTexts, ACallStatesOnlyTheTextsItsCommandTakesAfterIt) {
  struct Row {
    const char* command;
    const char* message;
    const char* refusal;  // "" when it is read as stated
  };
  // The rows cover three kinds of refusal: a text the list does not name, a text given twice (in
  // the args and after the call, or stated two times), and a malformed statement. A length of 0 is
  // valid, but negative or fractional lengths, an empty list of texts, an upper-case or empty id
  // and unknown members are not.
  const std::vector<Row> rows{
      {"save_file", R"({"following":{"id":"ab12","texts":[["data",10]]}})", ""},
      {"save_file", R"({"following":{"id":"ab12","texts":[["data",0]]}})", ""},
      {"emit", R"({"following":{"id":"ab12","texts":[["data",10]]}})",
       "the text data of emit cannot follow its call"},
      {"save_file", R"({"following":{"id":"ab12","texts":[["filename",10]]}})",
       "the text filename of save_file cannot follow its call"},
      {"save_file", R"({"args":{"data":"Zm9v"},"following":{"id":"ab12","texts":[["data",4]]}})",
       "malformed call: data is given inside the call and after it"},
      {"save_file", R"({"following":{"id":"ab12","texts":[["data",4],["data",4]]}})",
       "malformed call: data follows the call twice"},
      {"save_file", R"({"following":{"id":"AB12","texts":[["data",4]]}})",
       "malformed call: the texts that follow it"},
      {"save_file", R"({"following":{"id":"","texts":[["data",4]]}})",
       "malformed call: the texts that follow it"},
      {"save_file", R"({"following":{"id":"ab12","texts":[]}})",
       "malformed call: the texts that follow it"},
      {"save_file", R"({"following":{"id":"ab12","texts":[["data",-4]]}})",
       "malformed call: the texts that follow it"},
      {"save_file", R"({"following":{"id":"ab12","texts":[["data",4.5]]}})",
       "malformed call: the texts that follow it"},
      {"save_file", R"({"following":{"id":"ab12","texts":[["data"]]}})",
       "malformed call: the texts that follow it"},
      {"save_file", R"({"following":{"id":"ab12","texts":[["data",4]],"more":1}})",
       "malformed call: the texts that follow it"},
      {"save_file", R"({"following":[]})", "malformed call: the texts that follow it"},
  };
  for (const Row& row : rows) {
    const json message = json::parse(row.message);
    const json args = message.value("args", json::object());
    const auto read = platform::read_following(message, row.command, args, kSaveData);
    // An empty refusal string starts with the terminating null, so this test is false for the rows
    // that must be read.
    if (*row.refusal) {
      ASSERT_TRUE(std::holds_alternative<std::string>(read)) << row.message;
      EXPECT_EQ(std::get<std::string>(read), row.refusal) << row.message;
    } else {
      ASSERT_TRUE(std::holds_alternative<Following>(read)) << row.message;
      EXPECT_EQ(std::get<Following>(read).id, "ab12");
      EXPECT_EQ(std::get<Following>(read).texts.at(0).key, "data");
    }
  }
  // A message without the member gives monostate, which tells an ordinary call apart from one that
  // states an empty or broken list.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(platform::read_following(
      json::parse(R"({"cmd":"save_file"})"), "save_file", json::object(), kSaveData)));
}

TEST(FollowingTexts, TheStatedTextsCountTowardsTheCallersCap) {
  const std::string head = R"({"cmd":"save_file","token":"t1","args":{"filename":"a.bin"},)"
                           R"("following":{"id":"ab12","texts":[["data",)";
  const auto with = [&](std::size_t bytes) { return head + std::to_string(bytes) + "]]}}"; };
  // The cap is the whole call's: the head and what follows it.
  const std::size_t room = platform::kMaxCallBody - with(platform::kMaxCallBody).size();
  const auto at_cap = platform::parse_and_admit(kGate, kServicePage, with(room), kSaveData);
  ASSERT_TRUE(std::holds_alternative<AdmittedCall>(at_cap));
  const auto& call = std::get<AdmittedCall>(at_cap);
  EXPECT_EQ(call.command, "save_file");
  EXPECT_EQ(call.args, json({{"filename", "a.bin"}}));
  ASSERT_TRUE(call.following);
  EXPECT_EQ(call.following->bytes(), room);

  // One stated byte more passes the cap, although the message itself is short and none of the text
  // has been sent: the stated length alone decides.
  const auto over = platform::parse_and_admit(kGate, kServicePage, with(room + 1), kSaveData);
  ASSERT_TRUE(std::holds_alternative<RefusedCall>(over));
  EXPECT_EQ(std::get<RefusedCall>(over).status, 413);

  // Without the program's list no text follows any call.
  const auto unlisted = platform::parse_and_admit(kGate, kServicePage, with(10));
  ASSERT_TRUE(std::holds_alternative<RefusedCall>(unlisted));
  EXPECT_EQ(std::get<RefusedCall>(unlisted).status, 400);
  // Who may not call the command is refused before its texts are looked at.
  const auto foreign = platform::parse_and_admit(kGate, kForeignPage, with(10), kSaveData);
  ASSERT_TRUE(std::holds_alternative<RefusedCall>(foreign));
  EXPECT_EQ(std::get<RefusedCall>(foreign).status, 403);
}

// Drives FollowingParts with a hand-moved clock: each call takes now_ or a time derived from it,
// so idle limits are tested without sleeping. A test opens a call, then pairs begin with end_part
// for each part, and reads the outcome through taken.
class Parts : public ::testing::Test {
 protected:
  using Clock = FollowingParts::Clock;
  // Opens a call of `sizes` texts from the service page; the texts it will fill.
  std::vector<PendingTextPtr> open(const std::string& id, std::vector<std::size_t> sizes) {
    Following following{id, {}};
    std::vector<PendingTextPtr> texts;
    std::size_t total = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      following.texts.push_back({"t" + std::to_string(i), sizes[i]});
      // The text is shared: the test keeps one pointer to take the result, while the opened call
      // gets another to fill it.
      texts.push_back(std::make_shared<PendingText>());
      total += sizes[i];
    }
    // The reservation covers the sum of the sizes and is handed over to the call, which gives it
    // back when it ends. EXPECT is used because ASSERT cannot return from a function that yields a
    // value.
    EXPECT_TRUE(parts_.open(kServicePage, following, texts,
                            budget_.reserve(platform::Reach::kGrant, total), now_));
    return texts;
  }
  std::size_t begin(const std::string& id, const Caller& caller = kServicePage) {
    auto allowed = parts_.begin_part(id, caller, now_);
    // The streamed std::get is evaluated only when the expectation fails, that is, when the
    // variant does hold the refusal string; otherwise it would throw.
    EXPECT_TRUE(std::holds_alternative<std::size_t>(allowed)) << std::get<std::string>(allowed);
    return std::holds_alternative<std::size_t>(allowed) ? std::get<std::size_t>(allowed) : 0;
  }
  std::string refusal(const std::string& id, const Caller& caller = kServicePage) {
    // An empty result means the part was admitted, and it then counts as being read until end_part
    // is called.
    auto allowed = parts_.begin_part(id, caller, now_);
    return std::holds_alternative<std::string>(allowed) ? std::get<std::string>(allowed) : "";
  }
  static std::string taken(const PendingTextPtr& text) {
    std::string reason;
    // take waits until the text is settled and yields it once, so call this only after the text
    // has arrived or failed. The prefix keeps an empty text ("text:") distinct from a failure.
    auto value = text->take(&reason);
    return value ? "text:" + *value : "failed:" + reason;
  }

  // Declared before parts_ so that it is destroyed after it: calls still open at the end of a test
  // release their reservations while the budget exists.
  CallBudget budget_{{1000, 1000}};
  FollowingParts parts_;
  Clock::time_point now_ = Clock::now();
};

TEST_F(Parts, FillTheTextsInOrderWhateverTheirBoundaries) {
  // begin returns the bytes still to come: 8 at first, 5 after "abc", 1 after "defg". The second
  // part gives "de" to the first text, completes the empty one and leaves "fg" in the third.
  auto texts = open("c1", {5, 0, 3});
  EXPECT_EQ(budget_.in_flight(platform::Reach::kGrant), 8u);
  EXPECT_EQ(begin("c1"), 8u);
  parts_.end_part("c1", "abc", now_);
  EXPECT_EQ(begin("c1"), 5u);
  parts_.end_part("c1", "defg", now_);  // the rest of the first, past the empty one, into the last
  EXPECT_EQ(taken(texts[0]), "text:abcde");
  EXPECT_EQ(taken(texts[1]), "text:");
  EXPECT_EQ(begin("c1"), 1u);
  parts_.end_part("c1", "h", now_);
  EXPECT_EQ(taken(texts[2]), "text:fgh");
  // The call has ended: its room is given back and no further part is taken.
  EXPECT_EQ(parts_.open_calls(), 0u);
  EXPECT_EQ(budget_.in_flight(platform::Reach::kGrant), 0u);
  EXPECT_EQ(refusal("c1"), "no call of this page awaits that part");
}

TEST_F(Parts, OnlyTheCallingDocumentSendsItsPartsOneAtATime) {
  auto texts = open("c1", {4});
  // Each of the three callers differs from the opener in one field only, so each field is shown to
  // matter by itself. They get the same answer as an id that was never opened.
  Caller next_document = kServicePage;
  next_document.document += 1;
  Caller other_window = kServicePage;
  other_window.label = "mini";
  Caller other_origin = kServicePage;
  other_origin.origin = "http://127.0.0.5:18080";
  for (const Caller& caller : {next_document, other_window, other_origin})
    EXPECT_EQ(refusal("c1", caller), "no call of this page awaits that part") << caller.label;
  EXPECT_EQ(refusal("c2"), "no call of this page awaits that part");
  EXPECT_EQ(begin("c1"), 4u);
  EXPECT_EQ(refusal("c1"), "a part of that call is being read already");
  parts_.end_part("c1", "Zm9v", now_);
  EXPECT_EQ(taken(texts[0]), "text:Zm9v");
  // An id in use is not opened twice.
  open("c3", {4});
  EXPECT_FALSE(parts_.open(kServicePage, Following{"c3", {{"t0", 1}}},
                           {std::make_shared<PendingText>()}, nullptr, now_));
}

TEST_F(Parts, ACallThatFailsFailsItsTextsStillToComeAndGivesBackItsRoom) {
  auto texts = open("c1", {2, 2});
  begin("c1");
  parts_.end_part("c1", "ab", now_);
  // The first text was already complete, so the failure does not reach it; only the second, still
  // waiting, takes the reason.
  parts_.fail("c1", "a part could not be read");
  EXPECT_EQ(taken(texts[0]), "text:ab");
  EXPECT_EQ(taken(texts[1]), "failed:a part could not be read");
  EXPECT_EQ(budget_.in_flight(platform::Reach::kGrant), 0u);

  // More than the call stated ends it too.
  auto over = open("c2", {2});
  begin("c2");
  // Three bytes against two stated: the text fails as a whole instead of being cut to "ab".
  parts_.end_part("c2", "abc", now_);
  EXPECT_EQ(taken(over[0]), "failed:the page sent more than its call stated");
  EXPECT_EQ(parts_.open_calls(), 0u);
}

TEST_F(Parts, ACallWhosePageStoppedSendingEndsOnceIdleButNotWhileAPartIsRead) {
  auto idle = open("idle", {4});
  auto reading = open("reading", {4});
  auto recent = open("recent", {4});
  begin("reading");
  // Fixed before now_ moves on, so it is 30 seconds after the calls were opened, but only 10 after
  // the last part of recent.
  const auto later = now_ + std::chrono::seconds(30);
  now_ += std::chrono::seconds(20);
  begin("recent");
  parts_.end_part("recent", "ab", now_);
  // expire returns the calls still open. At 30 seconds idle has reached the limit and ends, which
  // leaves reading and recent. At 50 seconds recent has been quiet for 30 and ends too, while
  // reading stays because its part was begun and not yet ended.
  EXPECT_EQ(parts_.expire(later, std::chrono::seconds(30)), 2u);
  EXPECT_EQ(taken(idle[0]), "failed:the page stopped sending the text");
  EXPECT_EQ(parts_.expire(now_ + std::chrono::seconds(30), std::chrono::seconds(30)), 1u);
  EXPECT_EQ(taken(recent[0]), "failed:the page stopped sending the text");
  parts_.end_part("reading", "abcd", later);
  EXPECT_EQ(taken(reading[0]), "text:abcd");
  EXPECT_EQ(budget_.in_flight(platform::Reach::kGrant), 0u);
}

TEST(PendingTextTest, ATakerWaitsForTheTextAndGetsItOnce) {
  auto text = std::make_shared<PendingText>();
  std::string got;
  // arrive may run before or after the thread reaches take, and both orders must give the same
  // text. got is read only after join, so the two threads never touch it at once.
  std::thread taker([&] { got = text->take().value_or("nothing"); });
  text->arrive(std::string(1 << 20, 'A'));
  taker.join();
  EXPECT_EQ(got, std::string(1 << 20, 'A'));
  std::string reason;
  EXPECT_FALSE(text->take(&reason));
  EXPECT_EQ(reason, "the text was taken already");
  // What settles it first stays.
  text->fail("late");
  // Here the failure comes first, so the later arrival is ignored and the taker gets the original
  // reason.
  auto failed = std::make_shared<PendingText>();
  failed->fail("gone");
  failed->arrive("too late");
  EXPECT_FALSE(failed->take(&reason));
  EXPECT_EQ(reason, "gone");
  EXPECT_EQ(PendingText::ready("here")->take(), "here");
}

}  // namespace
