#pragma once
// Calls whose long texts follow them in parts. The page sends the call with the texts' keys and
// sizes in place of the texts, then the texts' bytes in part requests of their own, one at a time;
// the command runs as soon as the call is admitted and finds each such text pending
// (platform::PendingText). The parts' room in the budget is taken with the call, so a part is
// read only into room already given, and never past the size the call stated.
#include <chrono>
#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/app.hpp"
#include "platform/bridge.hpp"
#include "platform/core/call_budget.hpp"
#include "platform/pending_text.hpp"

namespace platform {

struct FollowingText {
  std::string key;
  std::size_t bytes;
};

// What a call's "following" member states: {"id": the page's name for the call, "texts":
// [[key, bytes], ...]}, the texts in the order their bytes come.
struct Following {
  std::string id;
  std::vector<FollowingText> texts;
  std::size_t bytes() const;
};

// Nothing when the call has no "following" member; else what it states, or why it is refused: it
// is malformed, names a text that the command does not take this way, or gives an argument both
// inside the call and after it.
std::variant<std::monostate, Following, std::string> read_following(const nlohmann::json& message,
                                                                    std::string_view command,
                                                                    const nlohmann::json& args,
                                                                    const FollowingTexts& allowed);

// The calls whose parts are still to come; main thread only.
class FollowingParts {
 public:
  using Clock = std::chrono::steady_clock;

  // False when a call of that id is open already (the new one is refused). `texts` match
  // `following.texts`; `room` holds their bytes until the call ends.
  bool open(const Caller& caller, Following following, std::vector<PendingTextPtr> texts,
            CallBudget::Room room, Clock::time_point now);
  // Before a part's body is read: the most bytes it may carry, or why it may not come at all (no
  // open call of that id from this document, or one of its parts is being read).
  std::variant<std::size_t, std::string> begin_part(const std::string& id, const Caller& caller,
                                                    Clock::time_point now);
  // A part's bytes, read within what begin_part allowed: they fill the texts in order, a text
  // arrives once it is full, and the call ends with its last text.
  void end_part(const std::string& id, std::string_view bytes, Clock::time_point now);
  // The call's texts that have not arrived fail with `reason`, and the call ends.
  void fail(const std::string& id, const std::string& reason);
  // Fails the calls whose page has sent nothing for `idle`; how many calls are still open.
  std::size_t expire(Clock::time_point now, Clock::duration idle);
  std::size_t open_calls() const { return calls_.size(); }

 private:
  struct Open {
    Caller caller;
    Following following;
    std::vector<PendingTextPtr> texts;
    CallBudget::Room room;
    std::size_t text = 0;  // the one being filled
    std::string filling;
    bool reading = false;
    Clock::time_point last;
  };
  std::size_t remaining(const Open& call) const;
  std::map<std::string, Open, std::less<>> calls_;
};

}  // namespace platform
