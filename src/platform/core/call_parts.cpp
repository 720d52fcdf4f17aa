/*
 * Reads a call's statement of the texts that follow it, then assembles those texts from the parts
 * a page sends. An opened call waits in a map under its id; each part is first claimed with
 * begin_part, which tells how many bytes may still come, and then handed in with end_part. Texts
 * are filled strictly in the stated order, and each is delivered as soon as it is complete. A call
 * stays in the map only while a text is unfinished, and its entry holds its room in the budget
 * until then.
 */
#include "platform/core/call_parts.hpp"

#include <algorithm>
#include <limits>

namespace platform {
namespace {

// The page API makes 32 hexadecimal digits.
constexpr std::size_t kMaxId = 64;
// A small bound also keeps the pairwise search for repeated keys in read_following cheap.
constexpr std::size_t kMaxTexts = 8;

// Takes 1 to 64 digits in lower case only, so an id with "A" to "F" is refused.
bool is_id(const nlohmann::json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return !text.empty() && text.size() <= kMaxId &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::size_t Following::bytes() const {
  std::size_t total = 0;
  for (const auto& text : texts) total += text.bytes;
  return total;
}

// Gives nothing when the call states no texts, the checked statement when it is sound, and
// otherwise the reason for refusal.
std::variant<std::monostate, Following, std::string> read_following(const nlohmann::json& message,
                                                                    std::string_view command,
                                                                    const nlohmann::json& args,
                                                                    const FollowingTexts& allowed) {
  const auto member = message.find("following");
  if (member == message.end()) return std::monostate{};
  const std::string malformed = "malformed call: the texts that follow it";
  // Exactly two members, both of them named here, means that any further member makes the
  // statement malformed.
  if (!member->is_object() || member->size() != 2 || !member->contains("id") ||
      !member->contains("texts") || !is_id((*member)["id"]))
    return malformed;
  const auto& texts = (*member)["texts"];
  if (!texts.is_array() || texts.empty() || texts.size() > kMaxTexts) return malformed;
  const auto keys = allowed.find(command);
  Following following{(*member)["id"].get<std::string>(), {}};
  std::size_t total = 0;
  for (const auto& text : texts) {
    if (!text.is_array() || text.size() != 2 || !text[0].is_string() ||
        !text[1].is_number_unsigned())
      return malformed;
    const auto& key = text[0].get_ref<const std::string&>();
    // A command without an entry allows no text at all, so each key it states is refused here.
    if (keys == allowed.end() || !keys->second.count(key))
      return "the text " + key + " of " + std::string(command) + " cannot follow its call";
    if (args.is_object() && args.contains(key))
      return "malformed call: " + key + " is given inside the call and after it";
    for (const auto& seen : following.texts)
      if (seen.key == key) return "malformed call: " + key + " follows the call twice";
    const auto bytes = text[1].get<std::uint64_t>();
    // Checked before adding, so the sum cannot wrap and Following::bytes can later add the same
    // numbers without a check.
    if (bytes > std::numeric_limits<std::size_t>::max() - total) return malformed;
    total += static_cast<std::size_t>(bytes);
    following.texts.push_back({key, static_cast<std::size_t>(bytes)});
  }
  return following;
}

bool FollowingParts::open(const Caller& caller, Following following,
                          std::vector<PendingTextPtr> texts, CallBudget::Room room,
                          Clock::time_point now) {
  // An id already waiting is refused rather than replaced, and each stated text needs its own
  // pending text, since the two lists are walked by one index.
  if (calls_.count(following.id) || texts.size() != following.texts.size()) return false;
  std::string id = following.id;
  Open call{caller, std::move(following), std::move(texts), std::move(room), 0, {}, false, now};
  // Texts of no bytes have arrived already.
  while (call.text < call.texts.size() && call.following.texts[call.text].bytes == 0)
    call.texts[call.text++]->arrive({});
  // With nothing left to wait for, the call is never stored, and its hold on the room ends on
  // return.
  if (call.text == call.texts.size()) return true;
  call.filling.reserve(call.following.texts[call.text].bytes);
  calls_.emplace(std::move(id), std::move(call));
  return true;
}

// Needs a call with an unfinished text, which holds for every stored one. With texts of 10 and 5
// bytes and 4 received, 6 + 5 = 11 remain.
std::size_t FollowingParts::remaining(const Open& call) const {
  std::size_t left = call.following.texts[call.text].bytes - call.filling.size();
  for (std::size_t i = call.text + 1; i < call.following.texts.size(); ++i)
    left += call.following.texts[i].bytes;
  return left;
}

std::variant<std::size_t, std::string> FollowingParts::begin_part(const std::string& id,
                                                                  const Caller& caller,
                                                                  Clock::time_point now) {
  const auto it = calls_.find(id);
  // Another document's call is no call of this one's, even in the same window.
  if (it == calls_.end() || it->second.caller.label != caller.label ||
      it->second.caller.origin != caller.origin || it->second.caller.document != caller.document)
    return std::string("no call of this page awaits that part");
  if (it->second.reading) return std::string("a part of that call is being read already");
  // Claims the call for one part at a time, and keeps expire from dropping it during a slow read;
  // end_part clears the mark.
  it->second.reading = true;
  it->second.last = now;
  return remaining(it->second);
}

void FollowingParts::end_part(const std::string& id, std::string_view bytes,
                              Clock::time_point now) {
  const auto it = calls_.find(id);
  if (it == calls_.end()) return;
  Open& call = it->second;
  // Checked before any byte is used: an excess fails the unfinished texts, and the loop below
  // never runs past the last text.
  if (bytes.size() > remaining(call)) return fail(id, "the page sent more than its call stated");
  call.reading = false;
  call.last = now;
  // The second condition completes empty texts when no bytes are left. For texts of 3, 0 and 2
  // bytes, a part of 3 completes the first two and leaves the third waiting.
  while (!bytes.empty() || (call.text < call.texts.size() &&
                            call.filling.size() == call.following.texts[call.text].bytes)) {
    const std::size_t room = call.following.texts[call.text].bytes - call.filling.size();
    const std::size_t take = std::min(room, bytes.size());
    call.filling.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (call.filling.size() < call.following.texts[call.text].bytes) break;
    call.texts[call.text]->arrive(std::move(call.filling));
    call.filling = std::string();
    if (++call.text == call.texts.size()) {
      calls_.erase(it);
      return;
    }
    call.filling.reserve(call.following.texts[call.text].bytes);
  }
}

void FollowingParts::fail(const std::string& id, const std::string& reason) {
  const auto it = calls_.find(id);
  if (it == calls_.end()) return;
  // Starts at the current text, as those before it have already arrived.
  for (std::size_t i = it->second.text; i < it->second.texts.size(); ++i)
    it->second.texts[i]->fail(reason);
  calls_.erase(it);
}

std::size_t FollowingParts::expire(Clock::time_point now, Clock::duration idle) {
  std::vector<std::string> idle_ids;
  for (const auto& [id, call] : calls_)
    if (!call.reading && now - call.last >= idle) idle_ids.push_back(id);
  // The ids were gathered first because fail erases from the map, which would invalidate the
  // iterator of a loop over it.
  for (const auto& id : idle_ids) fail(id, "the page stopped sending the text");
  return calls_.size();
}

}  // namespace platform
