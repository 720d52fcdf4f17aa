#include "sentry_util/tunnel_transport.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/curl_ready.hpp"
#include "platform/glib_owned.hpp"
#include "platform/regular_file.hpp"
#include "platform/url.hpp"

namespace sentry_util {
namespace {

constexpr long kDefaultTimeoutSeconds = 30;

std::string default_ca_bundle_path(CURL* curl) {
  char* path = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &path) == CURLE_OK && path != nullptr) return path;
  return "/etc/ssl/certs/ca-certificates.crt";
}

// The extra CA is trusted besides the system's, not instead of them.
std::string ca_bundle_with(CURL* curl, const std::string& extra_ca_file) {
  if (extra_ca_file.empty()) return {};
  auto extra = platform::read_ca_file(extra_ca_file);
  if (!extra || extra->empty()) return {};
  std::string bundle = platform::read_ca_file(default_ca_bundle_path(curl)).value_or("");
  if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
  return bundle + *extra;
}

// The desktop's proxy settings are not asked about a tunnel on this machine.
bool is_loopback_host(const std::string& host) {
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) return (ntohl(address.s_addr) >> 24) == 127;
  return host == "localhost" || host == "[::1]";
}

std::size_t discard_answer(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

struct CurlHandle {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
  }
};

}  // namespace

std::shared_ptr<const HttpClient> create_http_client(const HttpClientSettings& settings) {
  if (!platform::curl_ready()) return nullptr;
  CurlHandle probe;
  if (!probe.curl) return nullptr;
  auto client = std::make_shared<HttpClient>();
  client->timeout_seconds =
      settings.timeout_seconds > 0 ? settings.timeout_seconds : kDefaultTimeoutSeconds;
  client->proxy = explicit_proxy_for(
      settings.tunnel_url,
      [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
      },
      desktop_proxy_for);
  client->ca_bundle = ca_bundle_with(probe.curl, settings.extra_ca_file);
  return client;
}

std::optional<std::string> explicit_proxy_for(const std::string& url, const EnvironmentLookup& env,
                                              const SystemProxyLookup& system_proxy) {
  auto set = [&](const char* name) -> std::optional<std::string> {
    auto value = env(name);
    return value && !value->empty() ? value : std::nullopt;
  };
  // Read as every other part of the program reads a URL; one that does not parse has no scheme
  // and no host to decide by.
  const auto parsed = platform::Url::parse(url);
  const std::string scheme = parsed ? parsed->scheme() : std::string();
  if (scheme == "http") {
    if (set("http_proxy")) return std::nullopt;
    if (auto upper = set("HTTP_PROXY")) return upper;
  }
  if (scheme == "https" && (set("https_proxy") || set("HTTPS_PROXY"))) return std::nullopt;
  if (set("all_proxy") || set("ALL_PROXY")) return std::nullopt;
  if (parsed && is_loopback_host(parsed->hostname())) return std::nullopt;
  return system_proxy(url);
}

std::optional<std::string> desktop_proxy_for(const std::string& url) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  if (resolver == nullptr) return std::nullopt;
  GError* error = nullptr;
  const platform::glib::OwnedStrv proxies(
      g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error));
  // Why it failed does not matter: without a proxy the tunnel goes direct.
  const platform::glib::OwnedError failure(error);
  if (proxies == nullptr) return std::nullopt;
  std::optional<std::string> proxy;
  if (proxies.get()[0] != nullptr && g_strcmp0(proxies.get()[0], "direct://") != 0) {
    proxy = proxies.get()[0];
    // GIO's "socks://" means any SOCKS version; libcurl wants one named.
    if (proxy->rfind("socks://", 0) == 0) proxy = "socks5://" + proxy->substr(8);
  }
  return proxy;
}

void TunnelTransport::send(std::string_view envelope) const {
  if (!http) return;
  CurlHandle request;
  if (!request.curl) return;
  CURL* curl = request.curl;
  request.headers = curl_slist_append(request.headers, "Content-Type: text/plain;charset=UTF-8");
  // Without this libcurl sends "Expect: 100-continue" for larger bodies and waits for an answer
  // that the tunnel never gives.
  request.headers = curl_slist_append(request.headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, tunnel_url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, request.headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, http->timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard_answer);
  if (http->proxy) curl_easy_setopt(curl, CURLOPT_PROXY, http->proxy->c_str());
  curl_blob ca{};
  if (!http->ca_bundle.empty()) {
    ca.data = const_cast<char*>(http->ca_bundle.data());
    ca.len = http->ca_bundle.size();
    ca.flags = CURL_BLOB_NOCOPY;
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &ca);
  }
  curl_easy_perform(curl);  // the answer, or the failure, changes nothing
}

}  // namespace sentry_util
