#include "platform/restart_in_place.hpp"

#include <dirent.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/threads.hpp"
namespace platform {

namespace {

// The parent pid of /proc/<pid>/stat: the field after the state, which follows the last ')'
// (the command name in parentheses may itself hold any character).
std::optional<pid_t> parent_of(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  char state = 0;
  int parent = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) return std::nullopt;
  return parent;
}

bool all_digits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

}  // namespace

void close_descriptors_on_exec() {
  close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
}

// Whole /proc, for kernels without the children lists.
std::vector<pid_t> child_processes_by_scan() {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(proc)) {
    if (!all_digits(entry->d_name)) continue;
    if (parent_of(entry->d_name) == self) children.push_back(std::atoi(entry->d_name));
  }
  closedir(proc);
  return children;
}

std::vector<pid_t> child_processes() {
  // At start the process has one thread, and the replaced image's children were handed to it
  // when its other threads ended, so one short list names them all.
  const std::string self = std::to_string(getpid());
  std::ifstream list("/proc/" + self + "/task/" + self + "/children");
  if (!list) return child_processes_by_scan();
  std::vector<pid_t> children;
  for (pid_t pid = 0; list >> pid;) children.push_back(pid);
  return children;
}

void reap(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void reap_inherited_children() {
  auto children = child_processes();
  if (children.empty()) return;
  try {
    start_thread([children = std::move(children)] { reap(children); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: they stay until the program ends, as they would have anyway.
  }
}

}  // namespace platform
