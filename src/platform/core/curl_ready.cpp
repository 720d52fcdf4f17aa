#include "platform/curl_ready.hpp"

#include <curl/curl.h>

#include <mutex>

namespace platform {

bool curl_ready() {
  // curl_global_init is not safe to race, and the crash tunnel, the updater and the pages' HTTP
  // service may each be first.
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

}  // namespace platform
