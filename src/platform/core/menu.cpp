/*
 * Turns shortcut texts such as "CmdOrCtrl+Shift+K" into an Accelerator, that is modifier bits and
 * one key name. parse_accelerator cuts the text at each "+", looks up every part before the last
 * as a modifier and the last as the key, and gives nullopt at the first part that is empty or
 * unknown.
 */
#include "platform/menu.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace platform {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because tolower is undefined for the negative values a plain
  // char can have.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// `name` must already be in lower case, as the table is.
std::optional<unsigned> modifier_of(const std::string& name) {
  struct Name {
    std::string_view text;
    unsigned bit;
  };
  // This desktop has no Command key: "CmdOrCtrl" is Control, a lone "Cmd" the Super key.
  static constexpr std::array kModifiers{
      Name{"shift", Accelerator::kShift},
      Name{"ctrl", Accelerator::kControl},
      Name{"control", Accelerator::kControl},
      Name{"cmdorctrl", Accelerator::kControl},
      Name{"cmdorcontrol", Accelerator::kControl},
      Name{"commandorcontrol", Accelerator::kControl},
      Name{"alt", Accelerator::kAlt},
      Name{"option", Accelerator::kAlt},
      Name{"super", Accelerator::kSuper},
      Name{"meta", Accelerator::kSuper},
      Name{"cmd", Accelerator::kSuper},
      Name{"command", Accelerator::kSuper},
  };
  for (const auto& m : kModifiers)
    if (m.text == name) return m.bit;
  return std::nullopt;
}

std::optional<std::string> key_of(std::string_view text) {
  // A single letter or digit is its own key name, in lower case; single punctuation marks go on to
  // the table.
  if (text.size() == 1) {
    const auto c = static_cast<unsigned char>(text[0]);
    if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
  }
  const std::string name = lower(text);
  if (name.size() >= 2 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    // At most two digits are read, so stoi cannot overflow on a long number. "F05" gives "F5";
    // "F25" fails the range and "F123", read as 12, the length test.
    const int number = std::stoi(name.substr(1, 2));
    if (name.size() <= 3 && number >= 1 && number <= 24) return "F" + std::to_string(number);
    return std::nullopt;
  }
  struct Key {
    std::string_view text;
    std::string_view keysym;
  };
  static constexpr std::array kKeys{
      Key{"enter", "Return"},
      Key{"return", "Return"},
      Key{"tab", "Tab"},
      Key{"space", "space"},
      Key{"backspace", "BackSpace"},
      Key{"delete", "Delete"},
      Key{"del", "Delete"},
      Key{"insert", "Insert"},
      Key{"escape", "Escape"},
      Key{"esc", "Escape"},
      Key{"home", "Home"},
      Key{"end", "End"},
      Key{"pageup", "Page_Up"},
      Key{"pagedown", "Page_Down"},
      Key{"up", "Up"},
      Key{"down", "Down"},
      Key{"left", "Left"},
      Key{"right", "Right"},
      Key{"arrowup", "Up"},
      Key{"arrowdown", "Down"},
      Key{"arrowleft", "Left"},
      Key{"arrowright", "Right"},
      Key{"plus", "plus"},
      Key{"minus", "minus"},
      Key{"-", "minus"},
      Key{"=", "equal"},
      Key{"equal", "equal"},
      Key{",", "comma"},
      Key{"comma", "comma"},
      Key{".", "period"},
      Key{"period", "period"},
      Key{"/", "slash"},
      Key{";", "semicolon"},
      Key{"'", "apostrophe"},
      Key{"[", "bracketleft"},
      Key{"]", "bracketright"},
      Key{"\\", "backslash"},
      Key{"`", "grave"},
  };
  for (const auto& k : kKeys)
    if (k.text == name) return std::string(k.keysym);
  return std::nullopt;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  for (;;) {
    const auto plus = text.find('+');
    const std::string_view part = text.substr(0, plus);
    // Catches "Ctrl+" and "Ctrl++" as well as an empty text, so the plus key has to be written
    // "Ctrl+plus".
    if (part.empty()) return std::nullopt;
    if (plus == std::string_view::npos) {
      auto key = key_of(part);
      if (!key) return std::nullopt;
      accelerator.key = std::move(*key);
      return accelerator;
    }
    auto modifier = modifier_of(lower(part));
    if (!modifier) return std::nullopt;
    // Combined with OR, so a repeated modifier as in "Ctrl+Control+A" changes nothing.
    accelerator.modifiers |= *modifier;
    text.remove_prefix(plus + 1);
  }
}

}  // namespace platform
