#pragma once
// A text argument that reaches the program after its call: the page sends a long text in parts
// behind the call, so that the command can start on the call's other arguments while the text is
// still crossing from the web process.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

class PendingText {
 public:
  // A text that is already here (one sent inside its call).
  static std::shared_ptr<PendingText> ready(std::string text);

  // Once, by the transport: the whole text, or that it will never come (the page stopped sending,
  // sent more than it said, or went away).
  void arrive(std::string text);
  void fail(std::string reason);

  // Waits until the text has arrived or failed, then hands it over: the text once, to one taker;
  // nothing, with `reason` set, when it failed (or was taken already). Any thread.
  std::optional<std::string> take(std::string* reason = nullptr);

 private:
  std::mutex mutex_;
  std::condition_variable settled_;
  bool done_ = false;
  std::optional<std::string> text_;
  std::string reason_;
};

using PendingTextPtr = std::shared_ptr<PendingText>;

}  // namespace platform
