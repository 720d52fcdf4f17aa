/*
 * Turns the JSON answer of an update endpoint into a Release for one platform key.
 * read_release_document parses the text without exceptions, then reads the version, the notes, the
 * date, and last the url and signature from either the platform entry or the top level. The first
 * step that fails decides the error returned. The date is only checked and stays text.
 */
#include "platform/core/updater/release_document.hpp"

#include <nlohmann/json.hpp>

namespace platform::updater {
namespace {

using nlohmann::json;

// Reads exactly `count` digits, with no sign or space allowed. The range is tested first, so a
// short text is never read past its end. After a failure `value` may hold a partial number.
bool digits_at(std::string_view text, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; the caller tests that earlier in the same
// condition. February has 29 days in 2000 and 2024 but 28 in 1900.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// The size test guards the indexing that follows. "+05:30" passes, while "+0530" and an empty text
// do not.
bool valid_offset(std::string_view offset) {
  if (offset == "Z" || offset == "z") return true;
  int hours = 0;
  int minutes = 0;
  return offset.size() == 6 && (offset[0] == '+' || offset[0] == '-') &&
         digits_at(offset, 1, 2, hours) && offset[3] == ':' && digits_at(offset, 4, 2, minutes) &&
         hours <= 23 && minutes <= 59;
}

// Reads an optional text member; nullopt with `bad` set when it has another type.
std::optional<std::string> optional_text(const json& object, const char* name, bool& bad) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    // The flag is set but never cleared here, so one flag can serve several calls as long as it is
    // tested after each.
    bad = true;
    return std::nullopt;
  }
  return it->get<std::string>();
}

// "url" and "signature" of one entry (the platforms entry or the document itself).
Status read_package_fields(const json& entry, Release& release) {
  bool bad = false;
  auto url = optional_text(entry, "url", bad);
  if (bad) return {Error::kInvalidDocument, "\"url\" is not text"};
  auto signature = optional_text(entry, "signature", bad);
  if (bad) return {Error::kInvalidDocument, "\"signature\" is not text"};
  // Empty text counts as missing. Both types were tested before this, so a numeric signature is
  // reported as an invalid document even when the url is absent too.
  if (!url || url->empty()) return {Error::kMissingUrl};
  if (!signature || signature->empty()) return {Error::kMissingSignature};
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  return Done{};
}

Status read_version(const json& document, Release& release) {
  const auto it = document.find("version");
  if (it == document.end() || it->is_null()) return {Error::kMissingVersion};
  if (!it->is_string()) return {Error::kInvalidVersion, "\"version\" is not text"};
  // A view into the string that the document owns; it stays valid because the document outlives
  // this call.
  std::string_view text = it->get_ref<const std::string&>();
  // Release tooling often writes tags as "v1.2.3"; the version itself is what follows.
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // Only one lowercase "v" is dropped, so "vv1.2.3" and "V1.2.3" fail here.
  auto version = parse_version(text);
  if (!version) return {Error::kInvalidVersion, std::string(text)};
  release.version = std::move(*version);
  release.version_text = std::string(text);
  return Done{};
}

}  // namespace

bool is_rfc3339_date_time(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // 20 is the 19 characters up to the seconds plus at least a "Z", which keeps the fixed positions
  // below and text[19] in range.
  if (text.size() < 20 || !digits_at(text, 0, 4, year) || text[4] != '-' ||
      !digits_at(text, 5, 2, month) || text[7] != '-' || !digits_at(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't') || !digits_at(text, 11, 2, hour) || text[13] != ':' ||
      !digits_at(text, 14, 2, minute) || text[16] != ':' || !digits_at(text, 17, 2, second)) {
    return false;
  }
  // The month is tested before days_in_month uses it. Second 60 is accepted in any minute, not
  // only where a leap second can fall.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return false;
  }
  std::size_t pos = 19;
  if (text[pos] == '.') {
    const auto start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    // A point needs at least one digit after it, so "12:00:00.Z" is refused. If the digits run to
    // the end of the text, the offset is empty and valid_offset refuses it.
    if (pos == start) return false;
  }
  return valid_offset(text.substr(pos));
}

Result<Release> read_release_document(std::string_view json_text, std::string_view platform_key) {
  const json document = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  // Malformed text yields a discarded value instead of an exception; a valid array or number is
  // refused here as well.
  if (document.is_discarded() || !document.is_object()) return {Error::kInvalidDocument};

  Release release;
  if (auto status = read_version(document, release); !status) return status.failure();

  bool bad = false;
  release.notes = optional_text(document, "notes", bad);
  if (bad) return {Error::kInvalidDocument, "\"notes\" is not text"};
  release.pub_date = optional_text(document, "pub_date", bad);
  // When the member has the wrong type, pub_date is empty and the detail falls back to "not text";
  // otherwise the detail is the rejected date.
  if (bad || (release.pub_date && !is_rfc3339_date_time(*release.pub_date))) {
    return {Error::kInvalidPubDate, release.pub_date.value_or("not text")};
  }

  const auto platforms = document.find("platforms");
  if (platforms != document.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return {Error::kInvalidDocument, "\"platforms\" is not an object"};
    const auto entry = platforms->find(std::string(platform_key));
    // There is no fallback to a top-level url once the key is absent. A key that holds null is
    // found, and is then refused as not being an object.
    if (entry == platforms->end()) return {Error::kNoTargetEntry, std::string(platform_key)};
    if (!entry->is_object())
      return {Error::kInvalidDocument, "the platform entry is not an object"};
    if (auto status = read_package_fields(*entry, release); !status) return status.failure();
  } else if (auto status = read_package_fields(document, release); !status) {
    return status.failure();
  }
  return release;
}

}  // namespace platform::updater
