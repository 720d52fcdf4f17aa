#pragma once
// The program's one command handler: each of its 33 commands is decoded, then run.
#include "main/commands/command_args.hpp"
#include "platform/app.hpp"
#include "platform/bridge.hpp"
#include "platform/runtime.hpp"

namespace app {

// The answer of one command: a JSON value, or the error text the page receives.
struct CommandResult {
  bool ok = true;
  std::string json = "null";
  static CommandResult value(std::string json) { return {true, std::move(json)}; }
  static CommandResult error(const std::string& text);
};

using CommandFunction = CommandResult (*)(platform::App&, const CommandArgs&);

// The function a command runs; nothing for names that are not the program's.
CommandFunction command_function(Command command);

// Decodes and runs one of the program's commands; false for any other name.
bool invoke_handler(platform::App& app, const platform::InvocationPtr& invocation);

// The commands' texts that a page may send after the call: only save_file's file, whose dialog
// opens while the text still crosses over (the command answers without waiting for it).
platform::FollowingTexts following_texts();

// The dialogs whose page shows the data each command sends just before it shows the window: the
// page gets the last data sent whenever it starts listening, however late its script runs.
std::vector<platform::KeptEvent> kept_events();

}  // namespace app
