/*
 * Keeps the two values of the quit policy readable and settable from any thread, under a lock
 * each. A caller that reads both makes two separate reads, and another thread's write may fall
 * between them.
 */
#include "main/quit/quit_state.hpp"

namespace app {

std::string_view quit_source_name(QuitSource source) {
  switch (source) {
    case QuitSource::Window:
      return "window";
    case QuitSource::Menu:
      return "menu";
    case QuitSource::None:
      break;
  }
  return "";
}

bool QuitState::intercept_exit() const {
  std::lock_guard lock(intercept_mutex_);
  return intercept_exit_;
}

void QuitState::clear_intercept_exit() {
  std::lock_guard lock(intercept_mutex_);
  intercept_exit_ = false;
}

QuitSource QuitState::quit_source() const {
  std::lock_guard lock(source_mutex_);
  return quit_source_;
}

void QuitState::set_quit_source(QuitSource source) {
  std::lock_guard lock(source_mutex_);
  quit_source_ = source;
}

QuitState& quit_state() {
  static QuitState state;
  return state;
}

}  // namespace app
