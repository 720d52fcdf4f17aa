// Reads a JSON array of cases from standard input and prints, as a JSON array, what the program's
// URL parser makes of each, in the fields of the reference script parse.mjs. A case is an input
// string, or {"input": ..., "base": ...}.
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/url.hpp"

namespace {

using nlohmann::json;
using platform::Url;
using platform::UrlError;

json fields_of(const Url& url) {
  return {
      {"href", url.href()},
      {"protocol", url.protocol()},
      {"username", url.username()},
      {"password", url.password()},
      {"host", url.host()},
      {"hostname", url.hostname()},
      {"port", url.port() ? std::to_string(*url.port()) : ""},
      {"pathname", url.pathname()},
      {"search", url.search()},
      {"hash", url.hash()},
      {"origin", url.origin()},
  };
}

json outcome(const std::variant<Url, UrlError>& result) {
  if (const auto* url = std::get_if<Url>(&result)) return fields_of(*url);
  if (std::get<UrlError>(result) == UrlError::UnsupportedHost) return {{"unsupported", true}};
  return {{"failure", true}};
}

json parse_case(const json& c) {
  if (c.is_string()) return outcome(Url::parse_detailed(c.get<std::string>()));
  const auto base = Url::parse_detailed(c.at("base").get<std::string>());
  if (!std::holds_alternative<Url>(base)) return outcome(base);
  return outcome(Url::parse_detailed(c.at("input").get<std::string>(), &std::get<Url>(base)));
}

}  // namespace

int main() {
  try {
    const std::string text{std::istreambuf_iterator<char>(std::cin), {}};
    json results = json::array();
    for (const auto& c : json::parse(text)) results.push_back(parse_case(c));
    std::cout << results.dump() << '\n';
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "url_fields: " << e.what() << '\n';
    return 2;
  }
}
