#pragma once
// The display's clipboard ("CLIPBOARD" selection) through GTK: its text, and emptying it.
#include "platform/clipboard.hpp"

namespace platform::gtk {

class SystemClipboard final : public Clipboard {
 public:
  void read_text(ClipboardTextHandler done) override;
  void clear_if_holds(std::string text) override;
};

}  // namespace platform::gtk
