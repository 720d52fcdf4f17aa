#pragma once
// The two process-wide values of the quit policy, each behind its own lock: whether exit requests
// are still decided by the user's stored choice, and whether the request under way came from
// closing the main window.
#include <mutex>
#include <string_view>

namespace app {

// Only Window is ever tested: None and Menu both mean "not from closing the main window".
enum class QuitSource { None, Window, Menu };

// The value's text as the policy names it: "", "window", "menu".
std::string_view quit_source_name(QuitSource source);

class QuitState {
 public:
  QuitState() = default;
  QuitState(const QuitState&) = delete;
  QuitState& operator=(const QuitState&) = delete;

  // True from the start; once cleared (by `terminate`), every exit request ends the program.
  bool intercept_exit() const;
  void clear_intercept_exit();

  QuitSource quit_source() const;
  void set_quit_source(QuitSource source);

 private:
  // One lock per value, each held only for one read or write, never both at once.
  mutable std::mutex intercept_mutex_;
  bool intercept_exit_ = true;
  mutable std::mutex source_mutex_;
  QuitSource quit_source_ = QuitSource::None;
};

// The process's one state, created on first use.
QuitState& quit_state();

}  // namespace app
