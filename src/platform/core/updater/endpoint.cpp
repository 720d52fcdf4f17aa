/*
 * Builds the URL to ask for an update and decides whether a URL may be used. The machine name from
 * uname becomes a target, which fills an endpoint template together with the current version. The
 * URL check is a separate step that touches no network: libcurl parses the text, then https
 * passes, and http only if the caller allows it. Where its errors quote a URL, url_for_messages
 * has shortened it first.
 */
#include "platform/core/updater/endpoint.hpp"

#include <curl/curl.h>
#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <memory>

namespace platform::updater {
namespace {

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  // The search resumes behind the inserted value, so a value that contains the placeholder is not
  // expanded again and the loop ends.
  for (auto pos = text.find(placeholder); pos != std::string::npos;
       pos = text.find(placeholder, pos + value.size())) {
    text.replace(pos, placeholder.size(), value);
  }
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// Null when libcurl cannot give the part. Otherwise libcurl allocated the text, and the deleter
// hands it back through curl_free.
std::unique_ptr<char, CurlTextDeleter> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return nullptr;
  return std::unique_ptr<char, CurlTextDeleter>(text);
}

}  // namespace

Result<Target> linux_target_for_machine(std::string_view machine) {
  static constexpr std::array<std::string_view, 2> kBuiltFor = {"x86_64", "aarch64"};
  for (auto arch : kBuiltFor) {
    // Only an exact match counts: "arm64" is refused, with the name as the error's detail.
    if (machine == arch) return Target{"linux", std::string(arch)};
  }
  return {Error::kUnsupportedTarget, std::string(machine)};
}

Result<Target> host_target() {
  utsname name{};
  if (uname(&name) != 0) return {Error::kUnsupportedTarget, "uname failed"};
  return linux_target_for_machine(name.machine);
}

std::string fill_endpoint(std::string_view endpoint_template, const Target& target,
                          std::string_view current_version) {
  std::string url(endpoint_template);
  replace_all(url, "{{target}}", target.os);
  replace_all(url, "{{arch}}", target.arch);
  replace_all(url, "{{current_version}}", current_version);
  return url;
}

Status check_url(std::string_view url, bool allow_http) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return {Error::kInvalidUrl, "out of memory"};
  const std::string text(url);
  if (text.find_first_of(" \t\r\n") != std::string::npos ||
      curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return {Error::kInvalidUrl, url_for_messages(text)};
  }
  const auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  const auto host = url_part(parsed.get(), CURLUPART_HOST);
  if (!scheme || !host || host.get()[0] == '\0')
    return {Error::kInvalidUrl, url_for_messages(text)};
  const std::string_view scheme_text(scheme.get());
  if (scheme_text == "https") return Done{};
  if (scheme_text == "http") {
    if (allow_http) return Done{};
    return {Error::kInsecureUrl, url_for_messages(text)};
  }
  return {Error::kInvalidUrl, "scheme " + std::string(scheme_text)};
}

std::string url_for_messages(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const auto authority = url.find("://");
  if (authority == std::string_view::npos) return std::string(url);
  const auto begin = authority + 3;
  const auto end = std::min(url.find('/', begin), url.size());
  const auto at = url.substr(begin, end - begin).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, begin)) + std::string(url.substr(begin + at + 1));
}

}  // namespace platform::updater
