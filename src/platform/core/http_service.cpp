/*
 * Runs HTTP requests for pages through libcurl, as four commands that share one State. fetch
 * parses the arguments, checks the scope, stores a Request under a new id and starts a detached
 * thread; fetch_send collects the outcome, fetch_read_body hands out the body, and fetch_cancel
 * drops either. Worker and handlers meet under State::mutex, and whichever of the outcome and
 * fetch_send comes second triggers the answer. Redirects are followed here, hop by hop, so that
 * the scope sees each target. Requests not yet answered and bodies not yet read both count towards
 * max_open.
 */
#include "platform/http_service.hpp"

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base64.hpp"
#include "platform/bounded_json.hpp"
#include "platform/core/admission.hpp"
#include "platform/core/command_name.hpp"
#include "platform/curl_ready.hpp"
#include "platform/origin.hpp"
#include "platform/threads.hpp"

namespace platform {

namespace {

using json = nlohmann::json;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kCanceled = "Request canceled";

// ---------------------------------------------------------------------------------------------
// What a page asks for.

struct RequestSpec {
  std::string method;
  std::string url;
  HeaderList headers;
  // Unset means no body; a body that is set but empty still makes perform_hop pass the POST
  // fields, with size 0.
  std::optional<std::string> body;
  // With 0 the page gets the redirect response itself instead of an error.
  long max_redirects = 0;
  long connect_timeout_ms = 0;  // 0: the service's own default
};

// Accepts one or more letters, digits or listed punctuation marks. Space, colon, CR and LF fail,
// so a method or header name that passes cannot spill into another part of the request head.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (std::isalnum(c)) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(char(c)) == std::string_view::npos) return false;
  }
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The standard methods are matched without regard to case, as fetch does; others stay as given.
std::optional<std::string> normalise_method(std::string_view method) {
  if (!is_token(method)) return std::nullopt;
  std::string up = upper(method);
  // Compared in upper case, so "trace" is refused too. A method outside both lists, such as
  // "Purge", keeps its own case.
  if (up == "CONNECT" || up == "TRACE" || up == "TRACK") return std::nullopt;
  for (const char* known : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"})
    if (up == known) return up;
  return std::string(method);
}

// Headers that libcurl manages itself, or that would let a page steer the request past what
// the scope checked (Host).
bool is_managed_header(std::string_view lower_name) {
  static constexpr std::array<std::string_view, 9> kManaged = {
      "host",    "content-length", "transfer-encoding", "connection", "keep-alive", "upgrade", "te",
      "trailer", "expect"};
  for (auto name : kManaged)
    if (lower_name == name) return true;
  return false;
}

// CR or LF would end the header line and let the value add another; NUL would cut it short at the
// c_str() in header_list. The explicit length 3 keeps the NUL in the search set.
bool is_header_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

using Parsed = std::variant<RequestSpec, std::string>;  // the request, or why it was refused

// Builds the request from clientConfig, or returns the text to reject with. For the optional
// fields null counts as absent: the method is then GET and the redirect limit the service's
// default.
Parsed parse_request(const std::string& args_json, long default_max_redirects) {
  json args = platform::parse_page_json(args_json);
  if (!args.is_object() || !args.contains("clientConfig") || !args["clientConfig"].is_object())
    return std::string("invalid args for command fetch");
  const json& config = args["clientConfig"];
  RequestSpec spec;
  if (!config.contains("url") || !config["url"].is_string()) return std::string("missing url");
  spec.url = config["url"].get<std::string>();
  std::string method = "GET";
  if (config.contains("method") && !config["method"].is_null()) {
    if (!config["method"].is_string()) return std::string("invalid method");
    method = config["method"].get<std::string>();
  }
  auto normalised = normalise_method(method);
  if (!normalised) return "invalid method: " + method;
  spec.method = *normalised;
  if (config.contains("headers") && !config["headers"].is_null()) {
    if (!config["headers"].is_array()) return std::string("invalid headers");
    for (const json& pair : config["headers"]) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return std::string("invalid headers");
      std::string name = pair[0].get<std::string>();
      std::string value = pair[1].get<std::string>();
      if (!is_token(name) || !is_header_value(value)) return "invalid header: " + name;
      // A managed header is left out silently and the request goes on, while a malformed one above
      // refuses the whole request.
      if (is_managed_header(lower(name))) continue;
      spec.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  if (config.contains("data") && !config["data"].is_null()) {
    if (!config["data"].is_string()) return std::string("invalid data");
    auto bytes = decode_base64_strict(config["data"].get_ref<const std::string&>());
    if (!std::holds_alternative<std::string>(bytes)) return std::string("invalid data: not Base64");
    spec.body = std::get<std::string>(std::move(bytes));
  }
  spec.max_redirects = default_max_redirects;
  if (config.contains("maxRedirections") && !config["maxRedirections"].is_null()) {
    // 2.0 is refused, being a float in JSON. Unsigned values pass is_number_integer, but with a
    // 64-bit long one above its range turns negative in get<long>() and fails the second test.
    if (!config["maxRedirections"].is_number_integer() || config["maxRedirections"].get<long>() < 0)
      return std::string("invalid maxRedirections");
    spec.max_redirects = config["maxRedirections"].get<long>();
  }
  if (config.contains("connectTimeout") && !config["connectTimeout"].is_null()) {
    if (!config["connectTimeout"].is_number_integer() || config["connectTimeout"].get<long>() < 0)
      return std::string("invalid connectTimeout");
    spec.connect_timeout_ms = config["connectTimeout"].get<long>();
  }
  return spec;
}

// ---------------------------------------------------------------------------------------------
// One transfer.

struct Answer {
  long status = 0;
  std::string status_text;
  std::string url;
  HeaderList headers;
  std::string body;
};

using Outcome = std::variant<Answer, std::string>;  // the answer, or the error text

// One response with its redirect not yet followed; redirect_url stays empty if libcurl reports no
// target.
struct Hop {
  Answer answer;
  std::string redirect_url;
};

// What the libcurl callbacks share during one hop. It points at objects of perform_hop and its
// caller, so it is valid only while that call runs.
struct HopContext {
  Answer* answer;
  const std::atomic<bool>* cancelled;
  std::size_t max_body;
  // Tells an oversized body from other write errors, as libcurl's result code is the same for
  // both.
  bool too_large = false;
};

std::string trim(std::string_view s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(a, b - a + 1));
}

// libcurl passes one complete header line per call, line end included, and takes a return value
// other than its length as a failure.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ctx = static_cast<HopContext*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after "100 Continue", for instance) starts the header list anew.
    ctx->answer->headers.clear();
    // The status text is what follows the second space: "HTTP/1.1 404 Not Found" gives "Not
    // Found". Without a second space it is empty.
    std::size_t first = line.find(' ');
    std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    ctx->answer->status_text =
        second == std::string_view::npos ? std::string() : trim(line.substr(second + 1));
    return size * count;
  }
  std::size_t colon = line.find(':');
  // The blank line that ends the headers has no colon and is passed over.
  if (colon != std::string_view::npos && colon > 0)
    ctx->answer->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ctx = static_cast<HopContext*>(user);
  std::size_t n = size * count;
  // Tested before the append, so the stored body never exceeds max_body: with a limit of 10 and 8
  // bytes held, 2 more fit and 3 do not. Returning 0 for a chunk that has bytes makes libcurl
  // abort the transfer.
  if (ctx->answer->body.size() + n > ctx->max_body) {
    ctx->too_large = true;
    return 0;
  }
  ctx->answer->body.append(data, n);
  return n;
}

// A nonzero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK. libcurl also calls this
// while no data flows, so a cancel reaches a stalled transfer too.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<HopContext*>(user)->cancelled->load() ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::unique_ptr<curl_slist, CurlDeleter> header_list(const RequestSpec& spec) {
  curl_slist* list = nullptr;
  bool has_type = false;
  for (const auto& [name, value] : spec.headers) {
    if (lower(name) == "content-type") has_type = true;
    // "Name;" is libcurl's way of sending a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    // curl_slist_append copies the text, so `line` may go out of scope after each round.
    list = curl_slist_append(list, line.c_str());
  }
  // libcurl would otherwise add a form content type and an "Expect: 100-continue" of its own.
  if (!has_type) list = curl_slist_append(list, "Content-Type:");
  // A name with a colon and nothing after it removes the header, whereas "Name;" sends it empty.
  list = curl_slist_append(list, "Expect:");
  return std::unique_ptr<curl_slist, CurlDeleter>(list);
}

// Makes a single request. A response with any status, 404 included, is a Hop; only a transfer that
// fails or is cancelled gives an error text.
std::variant<Hop, std::string> perform_hop(const RequestSpec& spec,
                                           const HttpServiceOptions& options,
                                           const std::atomic<bool>& cancelled) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::string("unable to start a request");
  CURL* c = curl.get();
  Hop hop;
  HopContext ctx{&hop.answer, &cancelled, options.max_body_bytes};
  char error[CURL_ERROR_SIZE] = {0};
  auto headers = header_list(spec);

  curl_easy_setopt(c, CURLOPT_URL, spec.url.c_str());
  // Other schemes, such as file, are refused by libcurl itself, whatever the scope says.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // every redirect goes past the scope first
  // Transfers run on worker threads, where libcurl must not use signals for its timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   spec.connect_timeout_ms > 0 ? spec.connect_timeout_ms : 30000L);
  // A server that stops sending ends the request instead of holding its thread for ever.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Together with the limit of 1 byte per second, this also ends a long poll that stays silent for
  // 60 seconds.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  // libcurl does not copy the list, so `headers` has to live until the transfer is over.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ctx);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ctx);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &ctx);
  // libcurl calls the progress function only with NOPROGRESS off; without this line a cancel would
  // not interrupt the transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());

  if (spec.method == "HEAD") {
    // Setting only the method word to HEAD would leave libcurl waiting for a body that does not
    // come.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (spec.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else if (spec.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, spec.method.c_str());
  }
  if (spec.body || spec.method == "POST") {
    // libcurl reads the body during the transfer: it must point into `spec`, not a temporary.
    curl_off_t size = spec.body ? curl_off_t(spec.body->size()) : 0;
    // The size is given because a body may contain NUL bytes, where libcurl would otherwise stop
    // counting.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, size);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, spec.body ? spec.body->data() : "");
    // Setting POSTFIELDS turns the request into a POST, so a GET with a body needs its method word
    // put back. A PUT already got its word above.
    if (spec.method == "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "GET");
  }

  CURLcode rc = curl_easy_perform(c);
  // Cancellation is tested first, since it can arrive when the transfer has just succeeded or
  // failed for another reason. too_large comes before rc, which would only report a write error.
  if (cancelled.load() || rc == CURLE_ABORTED_BY_CALLBACK) return std::string(kCanceled);
  if (ctx.too_large) return std::string("response body too large");
  if (rc != CURLE_OK)
    return std::string("error sending request: ") + (error[0] ? error : curl_easy_strerror(rc));

  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &hop.answer.status);
  // The strings returned here belong to the curl handle, so they are copied before it is freed on
  // return.
  char* effective = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  hop.answer.url = effective ? effective : spec.url;
  char* location = nullptr;
  // libcurl gives the target as an absolute URL, so a relative Location such as "/b" arrives
  // already resolved and can go to the scope and the next hop as it is.
  curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
  if (location) hop.redirect_url = location;
  return hop;
}

// Other 3xx codes, such as 300 and 304, go to the page as ordinary answers.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The next request of a redirect, as fetch makes it: 303 (and 301/302 after a POST) turns into
// a GET without body; leaving the origin, or going where no origin can be read, drops the
// credentials.
void follow(RequestSpec& spec, long status, const std::string& target) {
  // A POST answered with 302 goes on as GET, a PUT answered with 302 stays a PUT with its body,
  // and 307 or 308 change neither method nor body.
  bool to_get = (status == 303 && spec.method != "HEAD") ||
                ((status == 301 || status == 302) && spec.method == "POST");
  if (to_get) {
    spec.method = "GET";
    spec.body.reset();
    std::erase_if(spec.headers, [](const auto& h) {
      std::string name = lower(h.first);
      return name == "content-type" || name == "content-encoding" || name == "content-language" ||
             name == "content-location";
    });
  }
  // Compares with the previous hop, so it must run before spec.url is overwritten. Credentials
  // once dropped do not come back if a later redirect returns to the first origin.
  const auto to = origin_of_url(target);
  const auto from = origin_of_url(spec.url);
  if (!to || !from || !same_origin(*to, *from))
    std::erase_if(spec.headers, [](const auto& h) {
      std::string name = lower(h.first);
      return name == "authorization" || name == "cookie";
    });
  spec.url = target;
}

std::string refused(const std::string& url) {
  return "url not allowed on the configured scope: " + url;
}

Outcome transfer(RequestSpec spec, const HttpScope& scope, const HttpServiceOptions& options,
                 const std::atomic<bool>& cancelled) {
  // `redirects` counts the redirects already followed. With max_redirects 2, up to three requests
  // go out, and a redirect in the third response is the error.
  for (long redirects = 0;; ++redirects) {
    if (!scope(spec.url)) return refused(spec.url);
    auto hop = perform_hop(spec, options, cancelled);
    if (auto* error = std::get_if<std::string>(&hop)) return *error;
    Hop& done = std::get<Hop>(hop);
    if (!is_redirect(done.answer.status) || done.redirect_url.empty() || spec.max_redirects == 0)
      return std::move(done.answer);
    if (redirects >= spec.max_redirects) return std::string("too many redirects");
    follow(spec, done.answer.status, done.redirect_url);
  }
}

// ---------------------------------------------------------------------------------------------
// The service's records.

struct Request {
  std::string owner;
  // Atomic because on_progress reads it on the worker thread without the mutex.
  std::atomic<bool> cancelled{false};
  // Guarded by State::mutex.
  std::optional<Outcome> outcome;
  InvocationPtr waiting;  // a fetch_send that waits for the outcome
  // Allows one fetch_send per request; a second would overwrite `waiting` and leave the first
  // without an answer.
  bool sent = false;
};

struct Body {
  std::string owner;
  std::string bytes;
};

// Held by shared_ptr in the handler and in each worker, so it outlives the handler while transfers
// still run. scope and options are set before the first worker starts and only read after that,
// which is why they need no lock.
struct State {
  // Called from several workers and from handle_fetch without the mutex, so it must bear
  // concurrent calls.
  HttpScope scope;
  HttpServiceOptions options;
  std::mutex mutex;
  // Numbers requests and bodies alike, so an id stands for at most one entry across both maps;
  // handle_cancel relies on this when it looks in both.
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::shared_ptr<Request>> requests;
  std::map<std::uint64_t, Body> bodies;
};

// Texts from the network need not be UTF-8; they must not throw on their way into JSON.
std::string to_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void reject(const InvocationPtr& invocation, const std::string& message) {
  invocation->reject(to_json(json(message)));
}

json headers_json(const HeaderList& headers) {
  json list = json::array();
  for (const auto& [name, value] : headers) list.push_back(json::array({name, value}));
  return list;
}

// Answers a fetch_send with the outcome. State::mutex is held by the caller.
void answer_send(State& state, std::uint64_t rid, const InvocationPtr& invocation,
                 Outcome outcome) {
  // The request's id ends here. The reply carries a new "rid", which names the body for
  // fetch_read_body or fetch_cancel.
  state.requests.erase(rid);
  if (auto* error = std::get_if<std::string>(&outcome)) return reject(invocation, *error);
  Answer& answer = std::get<Answer>(outcome);
  std::uint64_t body_id = state.next_id++;
  json reply = {{"status", answer.status},
                {"statusText", answer.status_text},
                {"url", answer.url},
                {"headers", headers_json(answer.headers)},
                {"rid", body_id}};
  state.bodies[body_id] = Body{invocation->caller().label, std::move(answer.body)};
  invocation->resolve(to_json(reply));
}

// Runs on the worker thread. The mutex is taken only for the handover, so a slow transfer does not
// block the commands of other requests.
void run_request(const std::shared_ptr<State>& state, std::uint64_t rid,
                 const std::shared_ptr<Request>& request, RequestSpec spec) {
  Outcome outcome = transfer(std::move(spec), state->scope, state->options, request->cancelled);
  std::lock_guard lock(state->mutex);
  if (request->cancelled.load()) return;  // fetch_cancel has answered and removed it
  // If fetch_send came first it is answered now; otherwise the outcome stays in the request until
  // it comes.
  if (request->waiting) {
    InvocationPtr waiting = std::move(request->waiting);
    answer_send(*state, rid, waiting, std::move(outcome));
  } else {
    request->outcome = std::move(outcome);
  }
}

// Refuses -1, 1.5 and the string "1" alike; only a non-negative JSON integer is an id.
std::optional<std::uint64_t> rid_of(const InvocationPtr& invocation) {
  json args = platform::parse_page_json(invocation->args_json());
  if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_unsigned())
    return std::nullopt;
  return args["rid"].get<std::uint64_t>();
}

void handle_fetch(const std::shared_ptr<State>& state, const InvocationPtr& invocation) {
  Parsed parsed = parse_request(invocation->args_json(), state->options.default_max_redirects);
  if (auto* error = std::get_if<std::string>(&parsed)) return reject(invocation, *error);
  RequestSpec& spec = std::get<RequestSpec>(parsed);
  // transfer asks the scope again, but asking here makes fetch itself fail and starts no thread
  // for a refused URL.
  if (!state->scope(spec.url)) return reject(invocation, refused(spec.url));

  auto request = std::make_shared<Request>();
  request->owner = invocation->caller().label;
  std::uint64_t rid = 0;
  {
    std::lock_guard lock(state->mutex);
    // Checked under the same lock as the insertion, so two calls cannot both take the last place.
    // With max_open 2, one running request and one unread body refuse the next fetch.
    if (state->requests.size() + state->bodies.size() >= state->options.max_open)
      return reject(invocation, "too many open requests");
    rid = state->next_id++;
    state->requests[rid] = request;
  }
  start_thread([state, rid, request, spec = std::move(spec)]() mutable {
    run_request(state, rid, request, std::move(spec));
  }).detach();
  // The worker may already have finished by now; its outcome then waits in the request.
  invocation->resolve(json(rid).dump());
}

// The caller must hold State::mutex. A request with another owner gives null just like an unknown
// id, so the reply does not reveal that it exists.
std::shared_ptr<Request> owned_request(State& state, std::uint64_t rid, const std::string& owner) {
  auto it = state.requests.find(rid);
  if (it == state.requests.end() || it->second->owner != owner) return nullptr;
  return it->second;
}

void handle_send(const std::shared_ptr<State>& state, const InvocationPtr& invocation) {
  auto rid = rid_of(invocation);
  if (!rid) return reject(invocation, "invalid args for command fetch_send");
  std::lock_guard lock(state->mutex);
  auto request = owned_request(*state, *rid, invocation->caller().label);
  if (!request) return reject(invocation, "invalid request id");
  // Reached only while the first fetch_send still waits; once that is answered the entry is gone
  // and the id is invalid.
  if (request->sent) return reject(invocation, "request already sent");
  request->sent = true;
  if (request->outcome) {
    Outcome outcome = std::move(*request->outcome);
    answer_send(*state, *rid, invocation, std::move(outcome));
  } else {
    request->waiting = invocation;
  }
}

// A body can be read once: it is moved out and its entry erased, so a second call gets "invalid
// response id". The Base64 encoding is done after the lock is released, so a large body does not
// hold up other commands.
void handle_read_body(const std::shared_ptr<State>& state, const InvocationPtr& invocation) {
  auto rid = rid_of(invocation);
  if (!rid) return reject(invocation, "invalid args for command fetch_read_body");
  std::string bytes;
  {
    std::lock_guard lock(state->mutex);
    auto it = state->bodies.find(*rid);
    if (it == state->bodies.end() || it->second.owner != invocation->caller().label)
      return reject(invocation, "invalid response id");
    bytes = std::move(it->second.bytes);
    state->bodies.erase(it);
  }
  invocation->resolve(json(encode_base64(bytes)).dump());
}

void handle_cancel(const std::shared_ptr<State>& state, const InvocationPtr& invocation) {
  auto rid = rid_of(invocation);
  if (!rid) return reject(invocation, "invalid args for command fetch_cancel");
  InvocationPtr waiting;
  {
    std::lock_guard lock(state->mutex);
    if (auto request = owned_request(*state, *rid, invocation->caller().label)) {
      // Set under the mutex that run_request holds when it reads the flag. So either the worker
      // has answered already, or it stays silent and the waiting fetch_send is rejected below: one
      // answer in both cases.
      request->cancelled = true;
      waiting = std::move(request->waiting);
      state->requests.erase(*rid);
    } else if (auto it = state->bodies.find(*rid);
               it != state->bodies.end() && it->second.owner == invocation->caller().label) {
      state->bodies.erase(it);
    }
  }
  if (waiting) reject(waiting, kCanceled);
  // An unknown or already finished id is not an error, as a cancel may cross with the end of the
  // request.
  invocation->resolve("null");
}

}  // namespace

HttpScope http_scope_of(const Permissions& permissions) {
  // The Admission is built once and kept in the returned function, not rebuilt for each URL.
  return [scope = Admission(permissions)](std::string_view url) {
    return scope.http_scope_allows(url);
  };
}

ServiceHandler make_http_service(HttpScope scope_allows) {
  return make_http_service(std::move(scope_allows), HttpServiceOptions{});
}

ServiceHandler make_http_service(HttpScope scope_allows, HttpServiceOptions options) {
  // Before any worker thread exists, though curl_ready would also bear a race.
  curl_ready();
  auto state = std::make_shared<State>();
  state->scope = std::move(scope_allows);
  state->options = std::move(options);
  return [state](App&, const InvocationPtr& invocation) {
    std::string name = command_name(invocation->command());
    if (name == "fetch") return handle_fetch(state, invocation);
    if (name == "fetch_send") return handle_send(state, invocation);
    if (name == "fetch_read_body") return handle_read_body(state, invocation);
    if (name == "fetch_cancel") return handle_cancel(state, invocation);
    reject(invocation, "command " + invocation->command() + " not allowed");
  };
}

}  // namespace platform
