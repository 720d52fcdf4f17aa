/*
 * Describes the machine and the process for an event. machine_contexts gathers the os, runtime and
 * device parts, leaving out most values the system does not supply. Module lists come from the
 * dynamic loader for the live process, while build_id_of_file reads an object on disk; both find
 * the build id with build_id_in_notes. capture_stack turns the calling thread's addresses into
 * frames and passes them to attribute_frames, which relies on the main program being first in the
 * module list.
 */
#include "sentry_util/system_info.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/regular_file.hpp"

namespace sentry_util {
namespace {

std::string read_small_file(const char* path) {
  constexpr std::size_t kMaxReleaseFileBytes = 64 * 1024;
  return platform::read_regular_file(path, kMaxReleaseFileBytes).text.value_or("");
}

// Upper-case letters, digits and underscores, at least one; a line such as "export NAME=x" is thus
// dropped as malformed.
bool is_os_release_key(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string unquote(std::string_view value) {
  if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
      value.back() != value.front()) {
    return std::string(value);
  }
  const char quote = value.front();
  value = value.substr(1, value.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Inside double quotes a backslash gives way to the character after it. It is kept inside
    // single quotes, or when it is the last character.
    if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
    out.push_back(value[i]);
  }
  return out;
}

std::string demangled(const char* symbol) {
  int status = 0;
  // __cxa_demangle returns malloc'ed memory, hence free as the deleter. A plain C name such as
  // main fails to demangle and is returned unchanged.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(symbol);
}

KernelInfo kernel_info() {
  utsname names{};
  if (uname(&names) != 0) return {"Linux", "", ""};
  return {names.sysname, names.release, names.machine};
}

std::string cpu_description() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) != 0) continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) break;
    auto start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return {};
}

std::size_t note_align(std::size_t segment_align) {
  return segment_align > 4 ? 8 : 4;
}

// Rounds up to a multiple of `align`, which must be a power of two: with 4, 5 becomes 8 and 8
// stays 8.
std::size_t aligned(std::size_t value, std::size_t align) {
  return (value + align - 1) & ~(align - 1);
}

// Walks a block of ELF notes for the GNU build id.
std::optional<std::string> build_id_in_notes(const unsigned char* data, std::size_t size,
                                             std::size_t align) {
  std::size_t at = 0;
  while (at + sizeof(Elf64_Nhdr) <= size) {
    Elf64_Nhdr header;
    std::memcpy(&header, data + at, sizeof header);
    const std::size_t name_at = at + sizeof header;
    const std::size_t desc_at = name_at + aligned(header.n_namesz, align);
    const std::size_t next = desc_at + aligned(header.n_descsz, align);
    // Compared by subtraction, after desc_at is known to be inside, so a huge n_descsz cannot slip
    // through. Past this check both name and description lie within the block.
    if (desc_at > size || header.n_descsz > size - desc_at) return std::nullopt;
    // The name length counts the terminating zero. With 4-byte padding and a 20-byte id, the
    // description starts 16 bytes after the start of the note and yields 40 hex digits.
    if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 &&
        std::memcmp(data + name_at, "GNU", 4) == 0) {
      std::string hex;
      for (std::size_t i = 0; i < header.n_descsz; ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex.push_back(kDigits[data[desc_at + i] >> 4]);
        hex.push_back(kDigits[data[desc_at + i] & 0x0f]);
      }
      return hex;
    }
    if (next <= at) return std::nullopt;
    at = next;
  }
  return std::nullopt;
}

// Closes on each way out of the owning function; a copy would close the same descriptor twice.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
};

struct ModuleWalk {
  std::vector<ModuleImage> modules;
  std::string main_path;
};

// Called by dl_iterate_phdr once per object; returning 0 continues the walk, so a skipped object
// does not end it.
int add_module(dl_phdr_info* info, std::size_t, void* context) {
  auto& walk = *static_cast<ModuleWalk*>(context);
  ElfW(Addr) low = std::numeric_limits<ElfW(Addr)>::max();
  ElfW(Addr) high = 0;
  std::string build_id;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_LOAD) {
      low = std::min(low, segment.p_vaddr);
      high = std::max(high, segment.p_vaddr + segment.p_memsz);
    } else if (segment.p_type == PT_NOTE && build_id.empty()) {
      // Read from memory, not from the file: segment addresses are relative to the load address
      // dlpi_addr.
      const auto* notes = reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr);
      build_id =
          build_id_in_notes(notes, segment.p_memsz, note_align(segment.p_align)).value_or("");
    }
  }
  if (high == 0) return 0;
  std::string name = info->dlpi_name ? info->dlpi_name : "";
  // The loader lists the main program first and with an empty name, so it gets the executable's
  // path. A later unnamed object is skipped.
  if (walk.modules.empty() && name.empty()) name = walk.main_path;
  if (name.empty()) return 0;
  // Segments at 0 to 0x1000 and 0x2000 to 0x2800 give one image of 0x2800 bytes, gaps included.
  walk.modules.push_back({name, build_id, info->dlpi_addr + low, high - low});
  return 0;
}

}  // namespace

std::map<std::string, std::string> parse_os_release(std::string_view text) {
  std::map<std::string, std::string> values;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    auto equals = line.find('=', first);
    if (equals == std::string::npos) continue;
    std::string key = line.substr(first, equals - first);
    if (!is_os_release_key(key)) continue;
    std::string_view value(line);
    value.remove_prefix(equals + 1);
    // Trailing blanks and a carriage return must go first, or unquote would not see the closing
    // quote at the end.
    while (!value.empty() &&
           (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
      value.remove_suffix(1);
    }
    values[key] = unquote(value);
  }
  return values;
}

Json os_context(const std::map<std::string, std::string>& os_release, const KernelInfo& kernel) {
  auto field = [&](const char* key) -> std::string {
    auto it = os_release.find(key);
    return it == os_release.end() ? std::string() : it->second;
  };
  std::string name = field("NAME");
  if (name.empty()) name = kernel.sysname.empty() ? "Linux" : kernel.sysname;
  Json out = {{"type", "os"}, {"name", name}};
  if (auto version = field("VERSION_ID"); !version.empty()) out["version"] = version;
  if (auto build = field("BUILD_ID"); !build.empty()) out["build"] = build;
  if (!kernel.release.empty()) out["kernel_version"] = kernel.release;
  if (auto pretty = field("PRETTY_NAME"); !pretty.empty()) out["raw_description"] = pretty;
  return out;
}

// Clang defines __GNUC__ too, so it has to be tested for first. The compiler version is fixed at
// build time; the glibc version is that of the running library.
Json runtime_context() {
#if defined(__clang__)
  const std::string name = "clang";
  const std::string version = std::to_string(__clang_major__) + "." +
                              std::to_string(__clang_minor__) + "." +
                              std::to_string(__clang_patchlevel__);
#else
  const std::string name = "gcc";
  const std::string version = std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) +
                              "." + std::to_string(__GNUC_PATCHLEVEL__);
#endif
  return {{"type", "runtime"},
          {"name", name},
          {"version", version},
          {"raw_description", std::string("glibc ") + gnu_get_libc_version()}};
}

Json device_context(const KernelInfo& kernel) {
  Json out = {{"type", "device"}};
  if (!kernel.machine.empty()) out["arch"] = kernel.machine;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) {
    // Widened before multiplying, where a 32-bit long could overflow: 4194304 pages of 4096 bytes
    // are 17179869184 bytes.
    out["memory_size"] = static_cast<unsigned long long>(pages) * page_size;
  }
  if (auto count = std::thread::hardware_concurrency(); count > 0) out["processor_count"] = count;
  if (auto cpu = cpu_description(); !cpu.empty()) out["cpu_description"] = cpu;
  return out;
}

Json machine_contexts() {
  const KernelInfo kernel = kernel_info();
  std::string os_release = read_small_file("/etc/os-release");
  if (os_release.empty()) os_release = read_small_file("/usr/lib/os-release");
  return {{"os", os_context(parse_os_release(os_release), kernel)},
          {"runtime", runtime_context()},
          {"device", device_context(kernel)}};
}

std::vector<ModuleImage> loaded_modules() {
  ModuleWalk walk;
  // Has to be set before the walk, because the first callback already needs it.
  walk.main_path = executable_path();
  dl_iterate_phdr(&add_module, &walk);
  return walk.modules;
}

std::optional<std::string> build_id_of_file(const std::string& path) {
  // Non-blocking, and regular files only: a path in an old record may now name a FIFO or device.
  const FileDescriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  const int fd = file.fd;
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  Elf64_Ehdr header{};
  // pread leaves the file position alone. 32-bit objects and files that are not ELF give no id,
  // since the structs used here are the 64-bit ones.
  if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr)) {
    return std::nullopt;
  }
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    const off_t at = static_cast<off_t>(header.e_phoff + i * sizeof segment);
    // A short read means the table runs past the end of the file, so the search ends instead of
    // trying later entries.
    if (pread(fd, &segment, sizeof segment, at) != static_cast<ssize_t>(sizeof segment)) break;
    // The 1 MiB limit keeps a damaged header from causing a huge allocation.
    if (segment.p_type != PT_NOTE || segment.p_filesz > (1u << 20)) continue;
    std::vector<unsigned char> notes(segment.p_filesz);
    if (pread(fd, notes.data(), notes.size(), static_cast<off_t>(segment.p_offset)) !=
        static_cast<ssize_t>(notes.size())) {
      continue;
    }
    if (auto id = build_id_in_notes(notes.data(), notes.size(), note_align(segment.p_align))) {
      return id;
    }
  }
  return std::nullopt;
}

std::vector<StackFrame> capture_stack(int skip, const std::vector<ModuleImage>& modules) {
  void* addresses[64];
  const int count = backtrace(addresses, 64);
  std::vector<StackFrame> frames;
  // With skip 1 and 6 addresses, indices 2 to 5 remain: four frames.
  for (int i = skip + 1; i < count; ++i) {  // +1: this function's own frame
    StackFrame frame;
    frame.instruction_addr = reinterpret_cast<std::uintptr_t>(addresses[i]);
    Dl_info symbol{};
    if (dladdr(addresses[i], &symbol) != 0 && symbol.dli_sname != nullptr) {
      frame.function = demangled(symbol.dli_sname);
    }
    frames.push_back(std::move(frame));
  }
  attribute_frames(frames, modules);
  return frames;
}

void attribute_frames(std::vector<StackFrame>& frames, const std::vector<ModuleImage>& modules) {
  for (auto& frame : frames) {
    for (std::size_t i = 0; i < modules.size(); ++i) {
      const auto& module = modules[i];
      // Testing the lower bound first keeps the subtraction from wrapping. For an image at
      // 0x400000 of size 0x5a000, 0x401234 lies inside and 0x45a000 just outside.
      if (frame.instruction_addr < module.image_addr ||
          frame.instruction_addr - module.image_addr >= module.image_size) {
        continue;
      }
      frame.package = module.code_file;
      frame.image_addr = module.image_addr;
      // Depends on the list's order alone, so sorting the modules would change which frames count
      // as the program's own. A frame in no module is left as it was.
      frame.in_app = (i == 0);
      break;
    }
  }
}

std::string executable_path() {
  char path[4096];
  // readlink adds no terminating zero, so the length is passed on; failure gives an empty string.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace sentry_util
