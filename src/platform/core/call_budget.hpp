#pragma once
// The call bodies in flight, bounded for the whole program. Every body is given room before a byte
// of it is read, and keeps it until its call has been parsed and admitted; a call that finds no
// room is refused at once, never queued. The grant's pages and the foreign pages that may use the
// event bus draw on separate totals, so a flood of one never takes the room of the other.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/core/admission.hpp"

namespace platform {

class CallBudget {
 public:
  struct Limits {
    std::size_t grant_bytes;
    std::size_t events_only_bytes;
  };

  // The room of one body (its size in bytes); given back when the last copy of it goes.
  using Room = std::shared_ptr<const std::size_t>;

  explicit CallBudget(Limits limits) : limits_(limits) {}
  CallBudget(const CallBudget&) = delete;
  CallBudget& operator=(const CallBudget&) = delete;

  // Room for a body of `bytes` from a caller of this reach, or null when there is none (a caller
  // that reaches nothing gets none either). Safe from any thread.
  Room reserve(Reach reach, std::size_t bytes);

  std::size_t in_flight(Reach reach) const;
  std::size_t limit(Reach reach) const;

 private:
  const std::size_t* total_of(Reach reach) const;
  std::size_t* total_of(Reach reach) {
    return const_cast<std::size_t*>(std::as_const(*this).total_of(reach));
  }
  void give_back(Reach reach, std::size_t bytes);

  Limits limits_;
  mutable std::mutex mutex_;
  std::size_t grant_in_flight_ = 0;
  std::size_t events_only_in_flight_ = 0;
  // The rooms handed out refer to this through a weak owner, so one that outlives the budget
  // gives nothing back to it.
  std::shared_ptr<CallBudget*> self_ = std::make_shared<CallBudget*>(this);
};

// "no room for another call: N bytes of calls are in flight" (the limit they may take).
std::string no_room_reason(const CallBudget& budget, Reach reach);

}  // namespace platform
