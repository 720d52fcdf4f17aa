/*
 * Stands in for the call object a command handler receives: a test builds it with a command name
 * and JSON arguments, the handler reads them and answers through resolve or reject, and the test
 * then inspects the public fields. Nothing here locks, so an answer given on another thread must
 * be synchronised with before the fields are read.
 */
#pragma once
// A command call as a page would make it, recording the one answer it gets.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace testing_support {

class FakeInvocation final : public platform::Invocation {
 public:
  FakeInvocation(std::string command, std::string args,
                 platform::Caller caller = {"welcome", "app://localhost", 3})
      : command_(std::move(command)), args_(std::move(args)), caller_(std::move(caller)) {}
  const std::string& command() const override { return command_; }
  const std::string& args_json() const override { return args_; }
  const platform::Caller& caller() const override { return caller_; }
  platform::PendingTextPtr pending_text(std::string_view key) const override {
    // The map's transparent std::less<> lets find take the string_view without building a string;
    // an unknown key gives null.
    const auto it = pending.find(key);
    return it == pending.end() ? nullptr : it->second;
  }
  void resolve(const std::string& json) override { answer("ok", json); }
  void reject(const std::string& json) override { answer("error", json); }

  // The texts that follow the call, by key.
  std::map<std::string, platform::PendingTextPtr, std::less<>> pending;
  // Counts every answer, so a test can tell none (0) from a repeated one (2), while kind and value
  // keep just the latest.
  int answers = 0;
  std::string kind;  // "ok" or "error"
  std::string value;

  static std::shared_ptr<FakeInvocation> make(std::string command, std::string args = "{}") {
    return std::make_shared<FakeInvocation>(std::move(command), std::move(args));
  }

 private:
  void answer(const char* k, const std::string& json) {
    ++answers;
    kind = k;
    value = json;
  }
  std::string command_, args_;
  platform::Caller caller_;
};

}  // namespace testing_support
