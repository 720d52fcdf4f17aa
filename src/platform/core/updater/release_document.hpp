#pragma once
// The release document that the update endpoint answers:
//   {"version": "1.5.0", "notes": "...", "pub_date": "2024-05-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64>"}}}
// or the same with "url" and "signature" at the top level instead of "platforms".

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/updater/semver.hpp"
#include "platform/updater/result.hpp"

namespace platform::updater {

struct Release {
  Version version;
  std::string version_text;  // as the document wrote it (without a leading "v")
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339 text, checked
  std::string url;
  std::string signature;  // Base64 of the .minisig file text
};

// Reads the document for one platforms key ("linux-x86_64"). "platforms", when present, decides;
// the top-level "url"/"signature" are used only without it. null counts as absent for the
// optional fields; any other wrong type makes the document unusable.
Result<Release> read_release_document(std::string_view json_text, std::string_view platform_key);

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)", calendar-checked (leap years, leap second).
bool is_rfc3339_date_time(std::string_view text);

}  // namespace platform::updater
