#pragma once
// The transport: each envelope is posted to the crash-report tunnel on the calling thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sentry_util {

// The blocking HTTP client's settings, fixed when it is created at start.
struct HttpClient {
  long timeout_seconds = 30;
  std::optional<std::string> proxy;  // set explicitly; otherwise libcurl reads the environment
  std::string ca_bundle;             // PEM: the system bundle plus the build's extra CA; or empty
};

struct HttpClientSettings {
  std::string tunnel_url;  // the proxy is chosen for it
  long timeout_seconds = 30;
  std::string extra_ca_file;
};

// nullptr when libcurl cannot be initialised.
std::shared_ptr<const HttpClient> create_http_client(const HttpClientSettings& settings);

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
using SystemProxyLookup = std::function<std::optional<std::string>(const std::string& url)>;

// The proxy to hand to libcurl explicitly for `url`, or nullopt to let libcurl decide. libcurl
// reads http_proxy (lower case only), https_proxy/HTTPS_PROXY, all_proxy/ALL_PROXY and no_proxy
// itself; an upper-case HTTP_PROXY and the desktop's proxy setting (when no variable is set and
// the tunnel is not on this machine) have to be passed in.
std::optional<std::string> explicit_proxy_for(const std::string& url, const EnvironmentLookup& env,
                                              const SystemProxyLookup& system_proxy);

// The desktop's proxy for `url` (GIO's resolver), nullopt for a direct connection.
std::optional<std::string> desktop_proxy_for(const std::string& url);

struct TunnelTransport {
  std::string tunnel_url;
  std::shared_ptr<const HttpClient> http;

  // Posts one envelope and waits for the answer, at most the client's time limit. The answer is
  // not read; a post that fails is dropped.
  void send(std::string_view envelope) const;

  long time_limit_seconds() const { return http ? http->timeout_seconds : 30; }
};

}  // namespace sentry_util
