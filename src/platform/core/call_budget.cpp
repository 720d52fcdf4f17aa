/*
 * Keeps a running total of call bytes for each reach that has a limit. Taking room checks and
 * raises the total under one lock, and the returned handle lowers it again through its deleter. A
 * reach with no total gets a null handle and a limit of zero.
 */
#include "platform/core/call_budget.hpp"

#include <string>

namespace platform {

const std::size_t* CallBudget::total_of(Reach reach) const {
  switch (reach) {
    case Reach::kGrant:
      return &grant_in_flight_;
    case Reach::kEventsOnly:
      return &events_only_in_flight_;
    case Reach::kNothing:
      break;
  }
  return nullptr;
}

std::size_t CallBudget::limit(Reach reach) const {
  switch (reach) {
    case Reach::kGrant:
      return limits_.grant_bytes;
    case Reach::kEventsOnly:
      return limits_.events_only_bytes;
    case Reach::kNothing:
      break;
  }
  return 0;
}

std::size_t CallBudget::in_flight(Reach reach) const {
  const std::lock_guard lock(mutex_);
  const std::size_t* total = total_of(reach);
  return total != nullptr ? *total : 0;
}

CallBudget::Room CallBudget::reserve(Reach reach, std::size_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    std::size_t* total = total_of(reach);
    // The total never exceeds the limit, so this subtraction cannot wrap, while adding bytes to
    // the total might. With a limit of 100 and 70 in flight, 30 bytes fit and 31 do not.
    if (total == nullptr || bytes > limit(reach) - *total) return nullptr;
    *total += bytes;
  }
  // The lock is released by now, because the deleter takes the same mutex and may run at once if
  // building the shared pointer throws.
  const std::weak_ptr<CallBudget*> owner = self_;
  return Room(new std::size_t(bytes), [owner, reach](const std::size_t* size) {
    if (const auto budget = owner.lock()) (*budget)->give_back(reach, *size);
    delete size;
  });
}

void CallBudget::give_back(Reach reach, std::size_t bytes) {
  const std::lock_guard lock(mutex_);
  if (std::size_t* total = total_of(reach)) *total -= bytes;
}

std::string no_room_reason(const CallBudget& budget, Reach reach) {
  return "no room for another call: " + std::to_string(budget.in_flight(reach)) +
         " bytes of calls are in flight, of at most " + std::to_string(budget.limit(reach));
}

}  // namespace platform
