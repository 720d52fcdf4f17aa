#pragma once
// What an event says about the machine and the process: the contexts (os, runtime, device), the
// loaded modules and the calling thread's stack.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sentry_util/event.hpp"

namespace sentry_util {

// KEY=VALUE lines of an os-release file, quotes removed; comments and malformed lines skipped.
std::map<std::string, std::string> parse_os_release(std::string_view text);

struct KernelInfo {
  std::string sysname;  // "Linux"
  std::string release;  // "6.1.0-18-amd64"
  std::string machine;  // "x86_64"
};

Json os_context(const std::map<std::string, std::string>& os_release, const KernelInfo& kernel);
Json runtime_context();
Json device_context(const KernelInfo& kernel);

// All three contexts of this machine, read now.
Json machine_contexts();

// Every ELF object loaded in this process; the main program comes first.
std::vector<ModuleImage> loaded_modules();

// The GNU build id of an ELF file on disk, as hex; nullopt when it has none or cannot be read.
std::optional<std::string> build_id_of_file(const std::string& path);

// The calling thread's stack, innermost first, leaving out the `skip` innermost frames (the
// reporting code itself). Names and objects come from `modules` and the dynamic symbol table.
std::vector<StackFrame> capture_stack(int skip, const std::vector<ModuleImage>& modules);

// Fills in the object each address lies in and whether it is the program's own code.
void attribute_frames(std::vector<StackFrame>& frames, const std::vector<ModuleImage>& modules);

std::string executable_path();

}  // namespace sentry_util
