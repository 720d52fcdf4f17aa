// The "ipc:" scheme, the command transport: who called (the engine's web view and Origin header),
// the body read and bounded, admission, and the call handed to the program, a service or the core.
#include "gtk/backend.hpp"
#include "gtk/glib_handles.hpp"
#include "gtk/request_body.hpp"
#include "platform/bounded_json.hpp"
#include "platform/bridge.hpp"
#include "platform/core/call_message.hpp"
#include "platform/text.hpp"

namespace platform::gtk {

// The answer to a call, readable by the calling page only.
void finish_call(WebKitURISchemeRequest* request, const std::string& origin, bool ok,
                 const std::string& value) {
  std::string body = std::string("{\"ok\":") + (ok ? "true" : "false") +
                     (ok ? ",\"value\":" : ",\"error\":") + (value.empty() ? "null" : value) + "}";
  gsize size = body.size();
  const Owned<GInputStream> stream(
      g_memory_input_stream_new_from_data(g_memdup2(body.data(), size), size, g_free));
  const Owned<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // taken over
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

class IpcInvocation final : public Invocation, public std::enable_shared_from_this<IpcInvocation> {
 public:
  using PendingTexts = std::map<std::string, PendingTextPtr, std::less<>>;
  IpcInvocation(WebKitURISchemeRequest* request, std::string command, nlohmann::json args,
                Caller caller, PendingTexts pending = {}, std::string following_id = {})
      : request_(retain(request)),
        command_(std::move(command)),
        args_(std::move(args)),
        caller_(std::move(caller)),
        pending_(std::move(pending)),
        following_id_(std::move(following_id)) {}
  ~IpcInvocation() override {
    if (!answered_.exchange(true)) finish(false, json("the command gave no answer").dump());
  }
  const std::string& command() const override { return command_; }
  // Written out once, for the first reader that asks for the text.
  const std::string& args_json() const override {
    std::call_once(args_written_, [this] { args_json_ = compact_json(args_); });
    return args_json_;
  }
  const nlohmann::json* parsed_args() const override { return &args_; }
  const Caller& caller() const override { return caller_; }
  PendingTextPtr pending_text(std::string_view key) const override {
    const auto it = pending_.find(key);
    return it == pending_.end() ? nullptr : it->second;
  }
  void resolve(const std::string& value) override { answer(true, value); }
  void reject(const std::string& error) override { answer(false, error); }

 private:
  void answer(bool ok, const std::string& value);
  void finish(bool ok, const std::string& value) {
    // A page whose call failed sends none of its parts: their room is not kept waiting for them.
    if (!ok && !following_id_.empty()) g_app->end_following(following_id_, "the call failed");
    finish_call(request_.get(), caller_.origin, ok, value);
  }
  Owned<WebKitURISchemeRequest> request_;
  std::string command_;
  nlohmann::json args_;
  mutable std::once_flag args_written_;
  mutable std::string args_json_;
  Caller caller_;
  PendingTexts pending_;
  std::string following_id_;
  std::atomic<bool> answered_{false};
};

void IpcInvocation::answer(bool ok, const std::string& value) {
  if (answered_.exchange(true)) return;
  if (g_main_context_is_owner(g_main_context_default())) {
    finish(ok, value);
    return;
  }
  // Replies from worker threads hop to the main loop, where WebKit may be touched.
  g_app->run_on_main([self = shared_from_this(), ok, value] { self->finish(ok, value); });
}

void finish_error(WebKitURISchemeRequest* request, int code, const std::string& message) {
  const OwnedError error(
      g_error_new_literal(g_quark_from_static_string("didi"), code, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// Names the call whose following texts a request carries a part of.
constexpr const char* kPartHeader = "Didi-Part";
// A call whose page has sent no part for this long gets no more: its texts fail and its room goes.
constexpr std::chrono::seconds kPartsIdle{30};

// The origin of the top-level document that a call was sent from: the one committed in its window
// when the call arrives. A web process sends its commit before anything the new document does, on
// the same connection, so a call of a document that has gone never arrives after the commit of the
// one that replaced it in that process; and once a window has moved on to a document in another
// web process, the engine no longer hands it what the old process sends.
std::string top_origin_of_call(const WindowRec& rec) {
  return rec.committed_origin;
}

void GtkApp::handle_ipc(WebKitURISchemeRequest* request) {
  // A page that calls finds every window built and the program set up, as it would had the start
  // gone in one step.
  finish_start();
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  WindowRec* rec = view ? find_view(view) : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  // The engine sets Origin; a request without one (no-cors, <img>, navigation) is never a call.
  if (!rec || !method || std::string_view(method) != "POST" || !origin || !*origin ||
      std::string_view(origin) == "null") {
    finish_error(request, 403, "refused");
    return;
  }
  // Stamped now: the document that sent the call, whatever commits while its body is read.
  Caller caller{rec->label, origin, rec->document, {}, top_origin_of_call(*rec)};
  // Who called decides what its body may cost, before any of it is read.
  const Reach reach = admission_.reach(caller);
  const std::size_t cap = call_body_cap(admission_, caller);
  if (reach == Reach::kNothing || cap == 0) {
    finish_error(request, 403, "refused");
    return;
  }
  // A part of a call's following texts reads into the room its call took.
  if (const char* part = soup_message_headers_get_one(headers, kPartHeader))
    return read_part(request, caller, part);
  const std::optional<std::size_t> size = gtk::stated_body_size(request);
  if (size && *size > cap)
    return answer_refused(request,
                          refuse_unread(admission_, caller, 413, over_limit_reason(*size, cap)));
  // The engine states no size for a fetch body; such a body is given the room of a small call.
  CallBudget::Room room =
      call_budget_.reserve(reach, size.value_or(std::min<std::size_t>(cap, 64u << 10)));
  if (!room)
    return answer_refused(
        request, refuse_unread(admission_, caller, 503, no_room_reason(call_budget_, reach)));
  auto held = gtk::retain(request);
  gtk::read_request_body(request, cap,
                         [this, caller = std::move(caller), held = std::move(held),
                          room = std::move(room), cap](gtk::BodyResult body) mutable {
                           if (const auto* error = std::get_if<gtk::BodyError>(&body)) {
                             const bool large = *error == gtk::BodyError::TooLarge;
                             answer_refused(
                                 held.get(),
                                 refuse_unread(admission_, caller, large ? 413 : 400,
                                               large ? over_limit_reason(cap) : "unreadable call"));
                             return;
                           }
                           admit_body(std::move(caller), held.get(),
                                      std::move(std::get<std::string>(body)), std::move(room));
                         });
}

void GtkApp::answer_refused(WebKitURISchemeRequest* request, const RefusedCall& refused) {
  if (!refused.command.empty() && setup_.on_call)
    setup_.on_call(refused.caller, refused.command, false);
  if (refused.readable)
    finish_call(request, refused.caller.origin, false, json(refused.reason).dump());
  else
    finish_error(request, refused.status, refused.reason);
}

// Bodies this large are parsed by the call parsers, off the main loop; smaller ones are not worth
// the hop.
constexpr std::size_t kParseOnWorkerAbove = 64u << 10;

void GtkApp::admit_body(Caller caller, WebKitURISchemeRequest* request, std::string body,
                        CallBudget::Room room) {
  // The body keeps its room until its call has been decided.
  auto finish = [this, held = gtk::retain(request),
                 room = std::move(room)](std::variant<AdmittedCall, RefusedCall> outcome) {
    WebKitURISchemeRequest* request = held.get();
    if (auto* refused = std::get_if<RefusedCall>(&outcome))
      return answer_refused(request, *refused);
    run_admitted(request, std::get<AdmittedCall>(std::move(outcome)));
  };
  if (body.size() <= kParseOnWorkerAbove)
    return finish(parse_and_admit(admission_, std::move(caller), body, setup_.following_texts));
  call_parsers_.post([this, caller = std::move(caller), body = std::move(body),
                      finish = std::move(finish)]() mutable {
    auto outcome = std::make_shared<std::variant<AdmittedCall, RefusedCall>>(
        parse_and_admit(admission_, std::move(caller), body, setup_.following_texts));
    std::string().swap(body);
    run_on_main([finish = std::move(finish), outcome]() mutable { finish(std::move(*outcome)); });
  });
}

void GtkApp::run_admitted(WebKitURISchemeRequest* request, AdmittedCall call) {
  IpcInvocation::PendingTexts pending;
  std::string following_id;
  if (call.following) {
    const Reach reach = admission_.reach(call.caller);
    CallBudget::Room room = call_budget_.reserve(reach, call.following->bytes());
    if (!room)
      return answer_refused(request, refuse_unread(admission_, call.caller, 503,
                                                   no_room_reason(call_budget_, reach)));
    std::vector<PendingTextPtr> texts;
    for (const auto& text : call.following->texts)
      texts.push_back(pending.emplace(text.key, std::make_shared<PendingText>()).first->second);
    following_id = call.following->id;
    if (!following_parts_.open(call.caller, std::move(*call.following), std::move(texts),
                               std::move(room), FollowingParts::Clock::now()))
      return answer_refused(request, refuse_unread(admission_, call.caller, 400,
                                                   "malformed call: a call of that id is open"));
    if (!following_idle_timer_)
      following_idle_timer_ = SourceId(g_timeout_add_seconds(5, expire_idle_parts, nullptr));
  }
  if (setup_.on_call) setup_.on_call(call.caller, call.command, true);
  dispatch(std::make_shared<IpcInvocation>(request, std::move(call.command), std::move(call.args),
                                           std::move(call.caller), std::move(pending),
                                           std::move(following_id)));
}

gboolean GtkApp::expire_idle_parts(gpointer) {
  if (g_app->following_parts_.expire(FollowingParts::Clock::now(), kPartsIdle) > 0)
    return G_SOURCE_CONTINUE;
  g_app->following_idle_timer_.forget();
  return G_SOURCE_REMOVE;
}

void GtkApp::read_part(WebKitURISchemeRequest* request, const Caller& caller,
                       const std::string& id) {
  auto allowed = following_parts_.begin_part(id, caller, FollowingParts::Clock::now());
  if (const auto* why = std::get_if<std::string>(&allowed))
    return answer_refused(request, refuse_unread(admission_, caller, 409, *why));
  gtk::read_request_body(
      request, std::get<std::size_t>(allowed),
      [this, id, origin = caller.origin, held = gtk::retain(request)](gtk::BodyResult body) {
        if (const auto* error = std::get_if<gtk::BodyError>(&body)) {
          const bool large = *error == gtk::BodyError::TooLarge;
          const std::string why =
              large ? "the page sent more than its call stated" : "a part could not be read";
          following_parts_.fail(id, why);
          return finish_call(held.get(), origin, false, json(why).dump());
        }
        following_parts_.end_part(id, std::get<std::string>(body), FollowingParts::Clock::now());
        finish_call(held.get(), origin, true, "null");
      });
}

void GtkApp::dispatch(const InvocationPtr& invocation) {
  // The first page is up and calling: the pages that start-up held back may come now.
  if (!deferred_scheduled_) schedule_deferred_loads();
  const std::string& command = invocation->command();
  if (!starts_with(command, "plugin:")) {
    if (!setup_.invoke_handler || !setup_.invoke_handler(*this, invocation))
      invocation->reject(json("command " + command + " not found").dump());
    return;
  }
  auto bar = command.find('|');
  if (bar == std::string::npos) {
    invocation->reject(json("command " + command + " not found").dump());
    return;
  }
  std::string service = command.substr(7, bar - 7);
  std::string name = command.substr(bar + 1);
  if (service == "event") return core_event(invocation, name);
  if (service == "window") return core_window(invocation, name);
  if (service == "app") return core_app(invocation, name);
  if (resources::PageResources::serves(service))
    return resources_.handle(invocation, service, name);
  auto it = services_.find(service);
  if (it == services_.end()) {
    invocation->reject(json("the " + service + " service is not available").dump());
    return;
  }
  it->second(*this, invocation);
}

}  // namespace platform::gtk
