// The pages' HTTP service against a small HTTP server on the loopback interface.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_service.hpp"
#include "support/fake_app.hpp"

namespace {

using json = nlohmann::json;

// ---------------------------------------------------------------------------------------------
// A loopback HTTP/1.1 server; one thread per connection, one request per connection.

struct Seen {
  std::string method;
  std::string path;
  // A list rather than a map, so repeated headers and their order survive.
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;
  std::string header(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return "<none>";
  }
};

// The acceptor thread hands each connection to a worker of its own, so a request kept waiting at
// "/hold" does not stop others from being answered. Workers add to `seen_` under the mutex, and
// tests read it through a copy.
class LoopbackServer {
 public:
  LoopbackServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so test runs side by side do not collide; the
    // chosen one is read back below.
    addr.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket is listening and the port is known, because the loop uses the
    // listener at once.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  // The acceptor is joined before the workers: once it has ended nothing adds to `workers_`, so
  // the loop over them needs no lock.
  ~LoopbackServer() {
    stop_ = true;
    acceptor_.join();
    for (auto& t : workers_) t.join();
    ::close(listener_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Answers a copy made under the lock, because workers may still be adding requests while a test
  // looks at the list.
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // "/hold" answers only when this is set (or when the client goes away).
  void release_hold() { hold_released_ = true; }
  bool hold_reached() const { return hold_reached_; }

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // Waits at most 50 ms at a time so that `stop_` is noticed soon; a plain accept would block
      // the destructor until another client came.
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, fd] {
        serve(fd);
        ::close(fd);
      });
    }
  }

  // Reads one request up to the end of its body. Answers false when the connection ends before
  // that, and serve then neither records nor answers it.
  static bool read_request(int fd, Seen& seen) {
    std::string data;
    char buf[4096];
    std::size_t end = std::string::npos;
    // The blank line that ends the headers may arrive split over two reads, so all the data so far
    // is searched again after each one.
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      data.append(buf, std::size_t(n));
    }
    std::string head = data.substr(0, end);
    // The last read may already have brought the start of the body; these bytes must not be lost.
    std::string rest = data.substr(end + 4);
    std::size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    seen.method = request_line.substr(0, request_line.find(' '));
    std::size_t p1 = request_line.find(' ') + 1;
    seen.path = request_line.substr(p1, request_line.find(' ', p1) - p1);
    std::size_t length = 0;
    // The headers start after the request line's own line break. Without any headers this is the
    // end of `head`, and the loop does not run.
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      std::size_t e = head.find("\r\n", pos);
      // The last header has no line break left, since `head` was cut just before the blank line.
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      std::size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      // Header names do not depend on case, so tests can look them up in lower case. The cast is
      // needed because tolower is undefined for negative values.
      for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (name == "content-length") length = std::stoul(value);
      seen.headers.emplace_back(name, value);
      pos = e + 2;
    }
    // Without a Content-Length the length stays 0 and the body is empty; otherwise it reads until
    // the announced bytes are there.
    while (rest.size() < length) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      rest.append(buf, std::size_t(n));
    }
    seen.body = rest.substr(0, length);
    return true;
  }

  // `headers` is either empty or whole lines that each end in a line break, since the length
  // header follows it directly. "Connection: close" tells the client not to send a second request
  // on this connection.
  static void reply(int fd, const std::string& status, const std::string& headers,
                    const std::string& body) {
    std::string out = "HTTP/1.1 " + status + "\r\n" + headers +
                      "Content-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
    ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  }

  // Keeps the client waiting without an answer, looking again every 20 ms at most, until the test
  // lets go, the server stops or the client hangs up.
  void hold(int fd) {
    hold_reached_ = true;
    while (!stop_ && !hold_released_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char c;
        // Peeking takes no data from the connection; a result of 0 means that the other side has
        // closed it.
        if (::recv(fd, &c, 1, MSG_PEEK) <= 0) return;  // the client went away
      }
    }
    reply(fd, "200 OK", "", "late");
  }

  void serve(int fd) {
    Seen seen;
    if (!read_request(fd, seen)) return;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the answer goes out, so a test that has its answer is sure to find the
      // request in seen().
      seen_.push_back(seen);
    }
    const std::string& path = seen.path;
    if (path == "/echo") {
      json headers = json::object();
      // An object holds one value for each name, so of a repeated header only the last value is
      // echoed.
      for (const auto& [n, v] : seen.headers) headers[n] = v;
      json body = {{"method", seen.method}, {"body", seen.body}, {"headers", headers}};
      // The same name twice: the service has to pass on both lines and not merge or drop one.
      reply(fd, "200 OK", "Content-Type: application/json\r\nX-Answer: one\r\nX-Answer: two\r\n",
            body.dump());
    } else if (path == "/limited") {
      reply(fd, "429 Too Many Requests", "Retry-After: 120\r\nX-Sentry-Rate-Limits: 60:error\r\n",
            "slow down");
    } else if (path == "/binary") {
      // The length is given because the first byte is a zero, which would otherwise end the string
      // at once.
      reply(fd, "200 OK", "", std::string("\x00\x01\xfe\xff", 4));
    } else if (path == "/big") {
      reply(fd, "200 OK", "", std::string(4096, 'x'));
    } else if (path.rfind("/redirect/", 0) == 0) {
      // The path carries its own instructions: in "/redirect/302/denied/secret" the three
      // characters from position 10 are the status and everything from position 13,
      // "/denied/secret", is the target. A full URL may also follow the status directly. With
      // nothing after the status the target is "/echo".
      std::string code = path.substr(10, 3);
      std::string target = path.size() > 13 ? path.substr(13) : "/echo";
      // Points back to the very path that was asked for, so following it never ends by itself.
      if (target == "/loop") target = path;
      // Seen from "/redirect/301/relative", two steps up from the folder "/redirect/301/" give
      // "/echo". The client has to resolve this against the current URL.
      if (target == "/relative") target = "../../echo";
      reply(fd, code + " Moved", "Location: " + target + "\r\n", "");
    } else if (path == "/hold") {
      hold(fd);
    } else {
      reply(fd, "404 Not Found", "", "");
    }
  }

  int listener_ = -1;
  int port_ = 0;
  // The three flags are set in one thread and read in another without the mutex, hence atomic.
  std::atomic<bool> stop_{false};
  std::atomic<bool> hold_released_{false};
  std::atomic<bool> hold_reached_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<Seen> seen_;
};

// ---------------------------------------------------------------------------------------------
// One call of the service, as a page would make it.

class Call final : public platform::Invocation {
 public:
  // The label names the window that makes the call; the service ties request ids to it.
  Call(std::string command, std::string args, std::string label)
      : command_(std::move(command)), args_(std::move(args)), caller_{std::move(label), ""} {}
  const std::string& command() const override { return command_; }
  const std::string& args_json() const override { return args_; }
  const platform::Caller& caller() const override { return caller_; }
  void resolve(const std::string& json) override { settle(true, json); }
  void reject(const std::string& json) override { settle(false, json); }

  struct Result {
    bool ok = false;
    json value;
  };
  // Waits for the answer; the limit only keeps a broken service from hanging the test run.
  Result wait() {
    // A promise gives out its future only once, so wait() may be called once for each Call.
    auto future = promise_.get_future();
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
      return {false, json("no answer")};
    return future.get();
  }
  bool answered() const { return answered_; }

 private:
  void settle(bool ok, const std::string& text) {
    // The exchange lets exactly one answer through, even from two threads. A second one is
    // reported as a test failure here, since setting the promise again would throw.
    if (answered_.exchange(true)) {
      ADD_FAILURE() << "answered twice: " << text;
      return;
    }
    promise_.set_value({ok, json::parse(text)});
  }
  std::string command_, args_;
  platform::Caller caller_;
  std::promise<Result> promise_;
  std::atomic<bool> answered_{false};
};

// Plain Base64 with padding: three bytes make 24 bits, read out as four groups of six. "ab" leaves
// two bytes over and gives "YWI=".
std::string b64(const std::string& s) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for a text shorter than two bytes.
  for (; i + 2 < s.size(); i += 3) {
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
    out += {a[v >> 18 & 63], a[v >> 12 & 63], a[v >> 6 & 63], a[v & 63]};
  }
  // One byte left over fills two characters and two bytes fill three; equals signs make up the
  // four.
  if (s.size() - i == 1) {
    unsigned v = (unsigned char)s[i] << 16;
    out += {a[v >> 18 & 63], a[v >> 12 & 63], '=', '='};
  } else if (s.size() - i == 2) {
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
    out += {a[v >> 18 & 63], a[v >> 12 & 63], a[v >> 6 & 63], '='};
  }
  return out;
}

// Headers as the pages send them: a list of name/value pairs.
json headers(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  json list = json::array();
  for (const auto& [name, value] : pairs) list.push_back(json::array({name, value}));
  return list;
}

// Runs the service against the loopback server, with a scope that lets through only that server's
// URLs, except paths beginning with "/denied". A test needing other limits or another scope
// replaces `service` before its first call.
class HttpService : public ::testing::Test {
 protected:
  void SetUp() override { make({}); }

  void make(platform::HttpServiceOptions options) {
    // The closing slash ends the port number; without it, port 80 would also admit port 8080.
    std::string allowed = server.base() + "/";
    // The prefix is captured by value, because the service goes on calling this check after make()
    // has returned.
    service = platform::make_http_service(
        [allowed](std::string_view url) {
          return url.rfind(allowed, 0) == 0 && url.rfind(allowed + "denied", 0) != 0;
        },
        std::move(options));
  }

  Call::Result call(const std::string& command, const json& args,
                    const std::string& label = "welcome") {
    // Shared, since the service may answer from another thread after the call below has returned.
    auto invocation = std::make_shared<Call>("plugin:http|" + command, args.dump(), label);
    service(app, invocation);
    return invocation->wait();
  }

  // The smallest arguments that a fetch accepts here; tests add data, headers or limits under
  // "clientConfig".
  json config(const std::string& path, const std::string& method = "GET") {
    return {{"clientConfig",
             {{"method", method}, {"url", server.base() + path}, {"headers", json::array()}}}};
  }

  // fetch, fetch_send and fetch_read_body in a row; `answer` gets the fetch_send answer.
  Call::Result fetch(const json& args, json* answer = nullptr) {
    // Two ids are in play: fetch answers the id of the request, and fetch_send answers an object
    // whose "rid" is used to read the body. The first step that fails ends the row, and its error
    // is the result.
    auto rid = call("fetch", args);
    if (!rid.ok) return rid;
    auto sent = call("fetch_send", {{"rid", rid.value}});
    if (!sent.ok) return sent;
    if (answer) *answer = sent.value;
    return call("fetch_read_body", {{"rid", sent.value["rid"]}});
  }

  // Declared before `service` and so destroyed after it: the server is still there while the
  // service shuts down.
  LoopbackServer server;
  // The service never touches the application; this one only has to exist.
  testing_support::FakeApp app;
  platform::ServiceHandler service;
};

json echo_of(const Call::Result& body) {
  // Base64 of the echo JSON: decode with the same alphabet.
  std::string text = body.value.get<std::string>();
  static const std::string a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned v = 0;
  int bits = 0;
  // Each character adds six bits, and a byte is taken out as soon as eight are there. For "YW" the
  // values 24 and 22 make 1558 in twelve bits; shifted right by the four left over, that is 97,
  // the letter a. Older bits stay in `v` but are masked away.
  for (char c : text) {
    if (c == '=') break;
    v = v << 6 | unsigned(a.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char(v >> bits & 0xff));
    }
  }
  return json::parse(out);
}

// ---------------------------------------------------------------------------------------------

TEST_F(HttpService, PostsTheBodyAndHeadersAndReturnsTheAnswer) {
  // The method is given in lower case and has to reach the server as "POST".
  json args = config("/echo", "post");
  args["clientConfig"]["headers"] =
      headers({{"Content-Type", "text/plain;charset=UTF-8"}, {"X-Empty", ""}});
  args["clientConfig"]["data"] = b64("{\"event_id\":\"1\"}\n");
  json answer;
  auto body = fetch(args, &answer);
  ASSERT_TRUE(body.ok) << body.value;

  EXPECT_EQ(answer["status"], 200);
  EXPECT_EQ(answer["statusText"], "OK");
  EXPECT_EQ(answer["url"], server.base() + "/echo");
  json expected_headers =
      headers({{"Content-Type", "application/json"}, {"X-Answer", "one"}, {"X-Answer", "two"}});
  // Each header is looked for by itself, because the answer also carries others, such as the
  // length.
  for (const auto& h : expected_headers) {
    EXPECT_NE(std::find(answer["headers"].begin(), answer["headers"].end(), h),
              answer["headers"].end())
        << h;
  }
  json echo = echo_of(body);
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["body"], "{\"event_id\":\"1\"}\n");
  EXPECT_EQ(echo["headers"]["content-type"], "text/plain;charset=UTF-8");
  // A header with an empty value must be sent as such, not left out.
  EXPECT_EQ(echo["headers"]["x-empty"], "");
  EXPECT_FALSE(echo["headers"].contains("expect"));
}

TEST_F(HttpService, SendsNoContentTypeOfItsOwnAndDropsManagedHeaders) {
  json args = config("/echo", "PUT");
  // The page may not choose these two: Host has to match the URL, and Connection belongs to the
  // transport.
  args["clientConfig"]["headers"] =
      headers({{"Host", "elsewhere.example"}, {"Connection", "upgrade"}});
  args["clientConfig"]["data"] = b64("ab");
  auto body = fetch(args);
  ASSERT_TRUE(body.ok) << body.value;
  json echo = echo_of(body);
  EXPECT_EQ(echo["method"], "PUT");
  EXPECT_EQ(echo["body"], "ab");
  // The data came without a type, so none may be made up for it.
  EXPECT_FALSE(echo["headers"].contains("content-type"));
  EXPECT_EQ(echo["headers"]["host"], "127.0.0.1:" + server.base().substr(17));
  EXPECT_FALSE(echo["headers"].contains("connection"));
}

TEST_F(HttpService, ReturnsBinaryBodiesAndErrorStatusesAsTheyCome) {
  json answer;
  auto binary = fetch(config("/binary"), &answer);
  EXPECT_EQ(binary.value, b64(std::string("\x00\x01\xfe\xff", 4)));

  // An error status is still an answer: the call succeeds, and the page sees 429 with its headers
  // and body.
  auto limited = fetch(config("/limited"), &answer);
  ASSERT_TRUE(limited.ok);
  EXPECT_EQ(answer["status"], 429);
  EXPECT_EQ(answer["statusText"], "Too Many Requests");
  EXPECT_NE(std::find(answer["headers"].begin(), answer["headers"].end(),
                      json::array({"Retry-After", "120"})),
            answer["headers"].end());
  EXPECT_EQ(limited.value, b64("slow down"));
}

// Every row fails in the first step, fetch, before there is an id to send. The empty list of
// requests at the end shows that no connection was used for any of them.
TEST_F(HttpService, RefusesBadRequestsBeforeAnythingLeaves) {
  struct Case {
    const char* what;
    json args;
    const char* error_start;
  };
  json denied = config("/denied/x");
  json outside = config("/echo");
  outside["clientConfig"]["url"] = "http://127.0.0.2:1/echo";
  json file_url = config("/echo");
  file_url["clientConfig"]["url"] = "file:///etc/passwd";
  json bad_data = config("/echo", "POST");
  bad_data["clientConfig"]["data"] = "not base64!";
  json bad_header = config("/echo");
  // Let through, the line break would end this header and smuggle in a second one.
  bad_header["clientConfig"]["headers"] = headers({{"X-Bad", "a\r\nInjected: 1"}});
  json bad_method = config("/echo", "TRACE");
  json no_config = {{"url", server.base() + "/echo"}};
  const Case cases[] = {
      {"scope refuses the path", denied, "url not allowed on the configured scope: "},
      {"scope refuses the host", outside, "url not allowed on the configured scope: "},
      {"scope refuses the scheme", file_url, "url not allowed on the configured scope: "},
      {"data that is not Base64", bad_data, "invalid data"},
      {"a header value with a line break", bad_header, "invalid header"},
      {"a forbidden method", bad_method, "invalid method"},
      {"arguments without clientConfig", no_config, "invalid args"},
  };
  for (const auto& c : cases) {
    auto result = call("fetch", c.args);
    EXPECT_FALSE(result.ok) << c.what;
    // Only the start is compared, since the scope errors go on with the URL.
    EXPECT_EQ(result.value.get<std::string>().rfind(c.error_start, 0), 0u)
        << c.what << ": " << result.value;
  }
  EXPECT_TRUE(server.seen().empty());
}

// 302 turns a POST into a GET and 303 does so for a PUT, both without the body; 307 and 308 repeat
// the method and the body. Content-Type describes the body, so it has to go when the body goes.
TEST_F(HttpService, FollowsRedirectsTheWayFetchDoes) {
  struct Case {
    const char* path;
    const char* method;
    const char* final_method;
    const char* final_body;
  };
  const Case cases[] = {
      {"/redirect/302", "GET", "GET", ""},          {"/redirect/302", "POST", "GET", ""},
      {"/redirect/303", "PUT", "GET", ""},          {"/redirect/307", "POST", "POST", "payload"},
      {"/redirect/308", "POST", "POST", "payload"}, {"/redirect/301/relative", "GET", "GET", ""},
  };
  for (const auto& c : cases) {
    json args = config(c.path, c.method);
    if (std::string(c.method) != "GET") {
      args["clientConfig"]["data"] = b64("payload");
      args["clientConfig"]["headers"] = headers({{"Content-Type", "text/plain"}});
    }
    json answer;
    auto body = fetch(args, &answer);
    ASSERT_TRUE(body.ok) << c.path << " " << body.value;
    EXPECT_EQ(answer["url"], server.base() + "/echo") << c.path;
    json echo = echo_of(body);
    EXPECT_EQ(echo["method"], c.final_method) << c.path << " " << c.method;
    EXPECT_EQ(echo["body"], c.final_body) << c.path << " " << c.method;
    EXPECT_EQ(echo["headers"].contains("content-type"), std::string(c.final_body) != "")
        << c.path << " " << c.method;
  }
}

// The loopback server answers under each of these names; only the first is its own origin, and
// a target with user information has no origin to compare at all.
TEST_F(HttpService, ARedirectKeepsTheCredentialsOnlyOnItsOrigin) {
  // The last colon of the base URL stands before the port, so this holds ":" and the number.
  const std::string port = server.base().substr(server.base().rfind(':'));
  // Everything is in scope here, so the other names are reached and only the handling of the
  // credentials decides the outcome.
  service = platform::make_http_service([](std::string_view) { return true; }, {});
  const std::pair<std::string, bool> cases[] = {
      {"/echo", true},
      {"http://localhost" + port + "/echo", false},
      {"http://page@127.0.0.1" + port + "/echo", false},
  };
  for (const auto& [target, kept] : cases) {
    json args = config("/redirect/302" + target);
    args["clientConfig"]["headers"] = headers({{"Authorization", "Bearer secret"}});
    auto body = fetch(args);
    ASSERT_TRUE(body.ok) << target << " " << body.value;
    // A missing header reads as an empty string, which counts as not kept.
    EXPECT_EQ(echo_of(body)["headers"].value("authorization", "") == "Bearer secret", kept)
        << target;
  }
}

TEST_F(HttpService, ChecksTheScopeAgainOnEveryRedirect) {
  // The first URL is within the scope, so fetch accepts it; the refusal can come only in
  // fetch_send, when the target is known.
  auto rid = call("fetch", config("/redirect/302/denied/secret"));
  ASSERT_TRUE(rid.ok);
  auto sent = call("fetch_send", {{"rid", rid.value}});
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.value,
            "url not allowed on the configured scope: " + server.base() + "/denied/secret");
  // Refusing afterwards would not be enough: the server must never have been asked for the target.
  for (const auto& seen : server.seen()) EXPECT_NE(seen.path.rfind("/denied", 0), 0u);
}

TEST_F(HttpService, KeepsToTheRedirectLimit) {
  json loop = config("/redirect/302/loop");
  loop["clientConfig"]["maxRedirections"] = 3;
  auto result = fetch(loop);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.value, "too many redirects");
  // The first request and the three redirects that were allowed make four; the next one is refused
  // without being sent.
  EXPECT_EQ(server.seen().size(), 4u);

  json none = config("/redirect/302");
  // Zero means that redirects are not followed, which is no error: the page gets the 302 itself.
  none["clientConfig"]["maxRedirections"] = 0;
  json answer;
  auto unfollowed = fetch(none, &answer);
  ASSERT_TRUE(unfollowed.ok);
  EXPECT_EQ(answer["status"], 302);
}

TEST_F(HttpService, CancelEndsAWaitingSendAndTheTransfer) {
  auto rid = call("fetch", config("/hold"));
  ASSERT_TRUE(rid.ok);
  // Made by hand instead of through call(), which would wait for an answer that comes only after
  // the cancel.
  auto send =
      std::make_shared<Call>("plugin:http|fetch_send", json{{"rid", rid.value}}.dump(), "welcome");
  service(app, send);
  EXPECT_FALSE(send->answered());
  auto cancel = call("fetch_cancel", {{"rid", rid.value}});
  EXPECT_TRUE(cancel.ok);
  // The server has not let go yet, so this answer can only come from the cancel.
  auto result = send->wait();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.value, "Request canceled");
  // The id is gone: a second send finds nothing, a second cancel is harmless.
  EXPECT_FALSE(call("fetch_send", {{"rid", rid.value}}).ok);
  EXPECT_TRUE(call("fetch_cancel", {{"rid", rid.value}}).ok);
  server.release_hold();
}

TEST_F(HttpService, IdsBelongToTheWindowThatMadeTheRequest) {
  auto rid = call("fetch", config("/echo"), "welcome");
  ASSERT_TRUE(rid.ok);
  // The id is right but the window is not. The error is the same as for a bad id, and the request
  // stays usable for its owner, as the next call shows.
  auto foreign = call("fetch_send", {{"rid", rid.value}}, "info");
  EXPECT_FALSE(foreign.ok);
  EXPECT_EQ(foreign.value, "invalid request id");
  auto sent = call("fetch_send", {{"rid", rid.value}}, "welcome");
  ASSERT_TRUE(sent.ok);
  // A refused reader must not use up the body: its owner still gets it on the next line.
  EXPECT_FALSE(call("fetch_read_body", {{"rid", sent.value["rid"]}}, "info").ok);
  EXPECT_TRUE(call("fetch_read_body", {{"rid", sent.value["rid"]}}, "welcome").ok);
  // A body is read once.
  EXPECT_FALSE(call("fetch_read_body", {{"rid", sent.value["rid"]}}, "welcome").ok);
}

TEST_F(HttpService, RefusesAnswersLargerThanItsLimit) {
  platform::HttpServiceOptions options;
  // "/big" answers with 4096 bytes, four times this limit.
  options.max_body_bytes = 1024;
  make(options);
  auto result = fetch(config("/big"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.value, "response body too large");
}

// A request counts as open from fetch on, even if it is never sent, so two of them fill the limit.
// Cancelling one frees its place for the next.
TEST_F(HttpService, HoldsAtMostItsNumberOfOpenRequests) {
  platform::HttpServiceOptions options;
  options.max_open = 2;
  make(options);
  auto first = call("fetch", config("/echo"));
  auto second = call("fetch", config("/echo"));
  auto third = call("fetch", config("/echo"));
  EXPECT_TRUE(first.ok && second.ok);
  EXPECT_FALSE(third.ok);
  EXPECT_EQ(third.value, "too many open requests");
  EXPECT_TRUE(call("fetch_cancel", {{"rid", first.value}}).ok);
  EXPECT_TRUE(call("fetch", config("/echo")).ok);
}

TEST_F(HttpService, ReportsAnUnreachableHost) {
  // A port on which nothing listens: bind one and close it again.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Has to hold the size of the address before the call, which then fills in the port that the
  // system chose.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/sentry";
  // The usual scope admits only the loopback server's port, and would refuse this URL before any
  // connection was tried.
  service = platform::make_http_service([](std::string_view) { return true; });
  json args = {{"clientConfig", {{"method", "POST"}, {"url", url}, {"data", b64("x")}}}};
  auto result = fetch(args);
  EXPECT_FALSE(result.ok);
  // Only the start is fixed; the reason that follows is left open.
  EXPECT_EQ(result.value.get<std::string>().rfind("error sending request: ", 0), 0u)
      << result.value;
}

TEST_F(HttpService, AnswersUnknownCommandsAndIdsWithErrors) {
  // In turn: an id that was never given out, an id of the wrong type, no id at all and a command
  // that does not exist.
  EXPECT_FALSE(call("fetch_send", {{"rid", 999}}).ok);
  EXPECT_FALSE(call("fetch_send", {{"rid", "1"}}).ok);
  EXPECT_FALSE(call("fetch_read_body", json::object()).ok);
  EXPECT_FALSE(call("execute", json::object()).ok);
}

}  // namespace
