/*
 * Runs one blocking HTTP GET over a libcurl easy handle and gathers the body in memory. Both
 * public calls go through perform(), which checks the URL, sets the options and runs the transfer.
 * A Transfer on its stack carries state between the two callbacks and the error mapping: on_body()
 * collects bytes under the size cap, on_progress() watches cancellation, pace and stalls. A
 * callback that wants to stop records its reason in Transfer::abort first, and failure_of() reads
 * that reason ahead of curl's own code.
 */
#include "platform/core/updater/http_client.hpp"

#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "platform/core/updater/download_pace.hpp"
#include "platform/core/updater/endpoint.hpp"
#include "platform/curl_ready.hpp"
#include "platform/regular_file.hpp"

namespace platform::updater {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Why a callback ended the transfer. Curl reports just a generic write error or callback abort for
// these, so the precise reason has to travel here.
enum class Abort { kNone, kCancelled, kStalled, kTooSlow, kTooLong, kTooLarge };

// What the callbacks share with the request.
struct Transfer {
  CURL* easy = nullptr;
  const HttpOptions* options = nullptr;
  const DownloadObserver* observer = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::string body;
  bool started = false;
  Abort abort = Abort::kNone;
  curl_off_t last_received = 0;
  bool connected = false;
  // Replaced once the request is on its way, so connecting never counts towards the stall limit.
  Clock::time_point last_activity = Clock::now();
  std::optional<DownloadPace> pace;  // from the moment the request is on its way

  // Curl gives -1 when the length is not known, which becomes nullopt here.
  std::optional<std::uint64_t> content_length() const {
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length < 0) {
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
  }

  // Called for each chunk and once more by perform() after success; the flag keeps the observer's
  // `started` to a single call.
  void start_once() {
    if (started) return;
    started = true;
    if (observer && observer->started) observer->started(content_length());
  }
};

// Returning anything but `length` makes curl end the transfer with a write error.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Tested before appending, so the body never outgrows max_bytes. With a limit of 1048576 and
  // 1048570 bytes held, a chunk of 6 still fits and one of 7 aborts.
  if (transfer.body.size() + length > transfer.options->max_bytes) {
    transfer.abort = Abort::kTooLarge;
    return 0;
  }
  transfer.start_once();
  transfer.body.append(data, length);
  if (transfer.observer && transfer.observer->progress) {
    transfer.observer->progress(length, transfer.body.size(), transfer.content_length());
  }
  return length;
}

// Curl calls this regularly even while no bytes move, which is what lets a stall or a cancellation
// be noticed on a silent connection. A non-zero return ends the transfer.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.cancel && transfer.cancel->load()) {
    transfer.abort = Abort::kCancelled;
    return 1;
  }
  const auto now = Clock::now();
  if (!transfer.connected) {
    // Connecting has its own limit; the stall clock starts once the request is on its way.
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    // The value stays 0 until curl is about to send the request. The pace is created at that
    // moment too, so a slow handshake does not lower the measured speed.
    if (pretransfer > 0) {
      transfer.connected = true;
      transfer.last_activity = now;
      if (transfer.options->pace) transfer.pace.emplace(*transfer.options->pace, now);
    }
    return 0;
  }
  // Judged before the stall test, so a transfer that breaks both limits in one call is reported
  // with the pace's reason.
  if (transfer.pace) {
    const auto verdict = transfer.pace->observe(now, static_cast<std::uint64_t>(received),
                                                transfer.content_length());
    if (verdict != PaceVerdict::kGoing) {
      transfer.abort = verdict == PaceVerdict::kTooSlow ? Abort::kTooSlow : Abort::kTooLong;
      return 1;
    }
  }
  // Any change of the count restarts the stall clock. With the default limit of 10 s, an unchanged
  // count is tolerated at exactly 10 s and aborted past it.
  if (received != transfer.last_received) {
    transfer.last_received = received;
    transfer.last_activity = now;
  } else if (now - transfer.last_activity > transfer.options->stall_timeout) {
    transfer.abort = Abort::kStalled;
    return 1;
  }
  return 0;
}

// The system's authorities plus the extra one, as one PEM blob; empty when none is configured.
Result<std::string> trusted_authorities(CURL* easy, const std::string& extra_ca_file) {
  if (extra_ca_file.empty()) return std::string();
  auto extra = platform::read_ca_file(extra_ca_file);
  if (!extra) return {Error::kNetwork, "cannot read the extra CA file"};
  std::string bundle;
  char* system_bundle = nullptr;
  // Without an extra file curl keeps its own default. With one, the blob set by perform() replaces
  // that default, so the system's bundle has to be read and put in as well.
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &system_bundle) == CURLE_OK && system_bundle) {
    bundle = platform::read_ca_file(system_bundle).value_or("");
  }
  // The line break keeps a system bundle without a final newline from running into the first line
  // of the extra file.
  bundle += "\n" + *extra;
  return bundle;
}

// The callback's reason goes first, since the curl code that follows an abort would read as a
// plain network error. The pace is engaged in the two pace cases because only its verdict sets
// them.
Failure failure_of(CURLcode code, const Transfer& transfer, const char* error_buffer) {
  switch (transfer.abort) {
    case Abort::kCancelled:
      return {Error::kCancelled, {}};
    case Abort::kStalled:
      return {Error::kTimedOut, "no data arrived within the stall limit"};
    case Abort::kTooSlow:
      return {Error::kTimedOut,
              transfer.pace->describe(PaceVerdict::kTooSlow, transfer.content_length())};
    case Abort::kTooLong:
      return {Error::kTimedOut,
              transfer.pace->describe(PaceVerdict::kTooLong, transfer.content_length())};
    case Abort::kTooLarge:
      return {Error::kResponseTooLarge, {}};
    case Abort::kNone:
      break;
  }
  // Curl fills the buffer just for some errors; it starts zeroed, so an empty one falls back to
  // the generic text for the code.
  std::string detail = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return {Error::kTimedOut, detail};
    case CURLE_FILESIZE_EXCEEDED:
      return {Error::kResponseTooLarge, {}};
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {Error::kInsecureUrl, detail};
    // Arises when CURLOPT_FAILONERROR is set, which http_download() asks for.
    case CURLE_HTTP_RETURNED_ERROR: {
      long status = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
      return {Error::kHttpStatus, std::to_string(status)};
    }
    default:
      return {Error::kNetwork, detail};
  }
}

Result<HttpResponse> perform(const std::string& url, const HttpOptions& options,
                             const DownloadObserver* observer, const std::atomic<bool>* cancel,
                             bool require_success) {
  if (auto status = check_url(url, options.allow_http); !status) return status.failure();
  curl_ready();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return {Error::kNetwork, "curl_easy_init failed"};
  CURL* e = easy.get();

  Transfer transfer;
  transfer.easy = e;
  transfer.options = &options;
  transfer.observer = observer;
  transfer.cancel = cancel;

  // Used for the first URL and for redirects alike, so an https address cannot be redirected down
  // to http unless allow_http is set.
  const char* protocols = options.allow_http ? "http,https" : "https";
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, ("Accept: " + options.accept).c_str()));

  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps curl from using signals for its time-outs, which do not mix with a program of several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options.connect_timeout.count()));
  if (options.total_timeout) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout->count()));
  }
  // Refuses an answer up front by its declared length; on_body() holds the same limit when the
  // server declares none.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  if (!options.user_agent.empty())
    curl_easy_setopt(e, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  // Progress calls are off by default; without this on_progress() would not run, and cancellation,
  // stall and pace limits would do nothing.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
  if (require_success) curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);

  auto authorities = trusted_authorities(e, options.extra_ca_file);
  if (!authorities) return authorities.failure();
  // CURL_BLOB_COPY makes curl take its own copy, so the blob need not outlive the call.
  curl_blob blob{authorities->data(), authorities->size(), CURL_BLOB_COPY};
  if (!authorities->empty()) curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);

  const CURLcode code = curl_easy_perform(e);
  if (code != CURLE_OK) return failure_of(code, transfer, error_buffer);

  HttpResponse response;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
  // CURLOPT_FAILONERROR acts on 400 and above; this also turns a final answer such as 304 into
  // kHttpStatus.
  if (require_success && (response.status < 200 || response.status > 299)) {
    return {Error::kHttpStatus, std::to_string(response.status)};
  }
  transfer.start_once();  // an empty body still had a beginning
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace

// A 404 comes back as a response with its body, not as a failure.
Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options) {
  return perform(url, options, nullptr, nullptr, false);
}

// `finished` runs only after a full 2xx answer. The body is then copied into the vector, so the
// package is briefly held twice.
Result<std::vector<std::uint8_t>> http_download(const std::string& url, const HttpOptions& options,
                                                const DownloadObserver& observer,
                                                const std::atomic<bool>* cancel) {
  auto response = perform(url, options, &observer, cancel, true);
  if (!response) return response.failure();
  if (observer.finished) observer.finished();
  return std::vector<std::uint8_t>(response->body.begin(), response->body.end());
}

}  // namespace platform::updater
