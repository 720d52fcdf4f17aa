/*
 * Carries a crash from the dying process to the next start. prepare_signal_record fills static
 * buffers beforehand; when the signal comes, write_signal_record puts them, the signal's details,
 * the stack and the executable mappings into lines of text. Later parse_signal_record reads the
 * text back, modules_of_record rebuilds the loaded objects from the mappings, and signal_event
 * makes the fatal event. The writer and apply_record_line share the line keys, so a key changed in
 * one must change in the other.
 */
#include "sentry_util/signal_record.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstring>
#include <map>
#include <sstream>

#include "sentry_util/system_info.hpp"

namespace sentry_util {
namespace {

// What the handler needs, copied here at start because the handler may not allocate. While it is
// being written `g_record_ready` is false, so a handler running meanwhile writes nothing.
struct RecordTarget {
  char path[PATH_MAX];
  char release[256];
  char exe[PATH_MAX];
};
RecordTarget g_target;
// Set last, after all three texts are in place: a handler on another thread that reads true also
// sees complete, terminated strings.
std::atomic<bool> g_record_ready{false};

constexpr int kMaxFrames = 64;

// A tiny buffered writer for the handler: fixed stack buffer, write(2) only.
class RecordWriter {
 public:
  explicit RecordWriter(int fd) : fd_(fd) {}
  ~RecordWriter() { flush(); }
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void text(const char* s) {
    while (*s) put(*s++);
  }
  void bytes(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put(s[i]);
  }
  void decimal(long value) {
    // A 64-bit long needs at most 20 characters with its sign. to_chars uses neither heap nor
    // locale and adds no terminating zero, hence the explicit length.
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    bytes(digits, static_cast<std::size_t>(result.ptr - digits));
  }
  void hex(std::uintptr_t value) {
    char digits[2 * sizeof value];
    auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
    text("0x");
    bytes(digits, static_cast<std::size_t>(result.ptr - digits));
  }
  void flush() {
    std::size_t done = 0;
    while (done < used_) {
      // write may take part of the data, so the loop resumes at `done`. An error or a zero result
      // drops the rest instead of looping in the handler.
      const ssize_t n = write(fd_, buffer_ + done, used_ - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }

 private:
  void put(char c) {
    if (used_ == sizeof buffer_) flush();
    buffer_[used_++] = c;
  }
  int fd_;
  char buffer_[1024];
  std::size_t used_ = 0;
};

std::uintptr_t interrupted_pc(const void* context) {
  if (context == nullptr) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// Copies the executable mappings of /proc/self/maps, one "map" line each.
void write_executable_maps(RecordWriter& out) {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char chunk[2048];
  char line[1024];
  std::size_t length = 0;
  bool overflow = false;
  auto finish_line = [&] {
    // "start-end perms ...": the perms field's third letter marks executable code.
    const char* space = static_cast<const char*>(std::memchr(line, ' ', length));
    // In "1000-2000 r-xp" `space` points at the blank, so space[3] is the x. A line longer than
    // the buffer is left out whole, since a cut path would name a different file.
    if (!overflow && space != nullptr && space + 3 < line + length && space[3] == 'x') {
      out.text("map ");
      out.bytes(line, length);
      out.text("\n");
    }
    length = 0;
    overflow = false;
  };
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') {
        finish_line();
      } else if (length < sizeof line) {
        line[length++] = chunk[i];
      } else {
        overflow = true;
      }
    }
  }
  if (length > 0) finish_line();
  close(fd);
}

bool copy_text(char* target, std::size_t size, const std::string& text) {
  // The terminator needs a byte too, so a 256-byte field takes 255 characters. A newline is
  // refused because it would start a new line in the record.
  if (text.size() >= size || text.find('\n') != std::string::npos) return false;
  std::memcpy(target, text.c_str(), text.size() + 1);
  return true;
}

// Takes decimal, or hex after 0x, and succeeds just when the whole text is a number that fits.
// With "12x" it returns false yet leaves 12 in `value`; empty or overflowing text leaves `value`
// as it was.
template <typename Number>
bool parse_number(std::string_view text, Number& value) {
  int base = 10;
  if (text.rfind("0x", 0) == 0) {
    text.remove_prefix(2);
    base = 16;
  }
  auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// "start-end perms offset dev inode path"
std::optional<MappedRange> parse_map_line(std::string_view line) {
  std::istringstream fields{std::string(line)};
  std::string range, perms, offset, device, inode;
  if (!(fields >> range >> perms >> offset >> device >> inode)) return std::nullopt;
  std::string path;
  std::getline(fields >> std::ws, path);
  constexpr std::string_view kDeleted = " (deleted)";
  // The kernel adds this suffix once a mapped file has been unlinked or replaced; with it the path
  // would not equal the record's exe.
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) {
    path.resize(path.size() - kDeleted.size());
  }
  auto dash = range.find('-');
  MappedRange mapped;
  mapped.path = path;
  // These fields are hex without 0x, so parse_number would misread them. An empty or reversed
  // range is refused, which lets modules_of_record count on end being above start.
  if (dash == std::string::npos ||
      std::from_chars(range.data(), range.data() + dash, mapped.start, 16).ec != std::errc() ||
      std::from_chars(range.data() + dash + 1, range.data() + range.size(), mapped.end, 16).ec !=
          std::errc() ||
      std::from_chars(offset.data(), offset.data() + offset.size(), mapped.offset, 16).ec !=
          std::errc() ||
      mapped.end <= mapped.start) {
    return std::nullopt;
  }
  return mapped;
}

// Unknown keys, the heading line's among them, are ignored. A repeated single value overwrites the
// earlier one, while frames and maps add up in order.
void apply_record_line(SignalRecord& record, std::string_view key, std::string_view value,
                       bool& has_signal) {
  if (key == "signal") {
    has_signal = parse_number(value, record.signal_number) && record.signal_number > 0;
  } else if (key == "code") {
    parse_number(value, record.code);
  } else if (key == "address") {
    parse_number(value, record.address);
  } else if (key == "pc") {
    parse_number(value, record.pc);
  } else if (key == "time") {
    auto space = value.find(' ');
    parse_number(value.substr(0, space), record.time.tv_sec);
    if (space != std::string_view::npos) parse_number(value.substr(space + 1), record.time.tv_nsec);
  } else if (key == "release") {
    record.release = std::string(value);
  } else if (key == "exe") {
    record.exe = std::string(value);
  } else if (key == "frame") {
    std::uintptr_t address = 0;
    if (parse_number(value, address)) record.frames.push_back(address);
  } else if (key == "map") {
    if (auto mapped = parse_map_line(value)) record.maps.push_back(std::move(*mapped));
  }
}

// The frames from the interrupted instruction outwards: the handler's own frames and the signal
// trampoline are left out.
std::vector<std::uintptr_t> crash_frames(const SignalRecord& record) {
  auto first = record.frames.begin();
  if (record.pc != 0) {
    // For frames {handler, trampoline, pc, caller} this returns {pc, caller}. The interrupted
    // frame is listed with its exact pc rather than a return address, so equality finds it.
    auto at = std::find(record.frames.begin(), record.frames.end(), record.pc);
    if (at != record.frames.end()) return {at, record.frames.end()};
  }
  // Without the interrupted pc, drop the handler and the trampoline.
  first += std::min<std::ptrdiff_t>(2, record.frames.end() - first);
  return {first, record.frames.end()};
}

}  // namespace

bool prepare_signal_record(const std::string& path, const std::string& release,
                           const std::string& exe) {
  // Cleared before the buffers change and left false on failure, so a text that does not fit turns
  // recording off, even after an earlier success.
  g_record_ready.store(false);
  if (!copy_text(g_target.path, sizeof g_target.path, path) ||
      !copy_text(g_target.release, sizeof g_target.release, release) ||
      !copy_text(g_target.exe, sizeof g_target.exe, exe)) {
    return false;
  }
  // The first backtrace() loads the unwinder, which allocates: do it now, not in the handler.
  void* warm_up[4];
  backtrace(warm_up, 4);
  g_record_ready.store(true);
  return true;
}

// Must stay a frame of its own: the loop below drops frames[0] as this function, and crash_frames
// counts on the handler and trampoline coming next.
[[gnu::noinline]] void write_signal_record(int signal_number, const siginfo_t* info,
                                           const void* context) noexcept {
  if (!g_record_ready.load()) return;
  // Truncates an earlier record, gives a new file owner-only permissions, and fails if the path's
  // last part is a symbolic link.
  const int fd = open(g_target.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  {
    // The inner block ends the writer's life, and so flushes it, before the descriptor is closed.
    RecordWriter out(fd);
    out.text("signal-record 1\nsignal ");
    out.decimal(signal_number);
    // Each later key begins with the newline that ends the line before it, so these two lines can
    // be left out; the parser then keeps zeros.
    if (info != nullptr) {
      out.text("\ncode ");
      out.decimal(info->si_code);
      out.text("\naddress ");
      out.hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    out.text("\npc ");
    out.hex(interrupted_pc(context));
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    out.text("\ntime ");
    out.decimal(now.tv_sec);
    out.text(" ");
    out.decimal(now.tv_nsec);
    out.text("\nrelease ");
    out.text(g_target.release);
    out.text("\nexe ");
    out.text(g_target.exe);
    out.text("\n");
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    for (int i = 1; i < count; ++i) {  // 1: this function
      out.text("frame ");
      out.hex(reinterpret_cast<std::uintptr_t>(frames[i]));
      out.text("\n");
    }
    // The next process loads its objects at other addresses, so the frames mean little without the
    // mappings of this one.
    write_executable_maps(out);
  }
  close(fd);
}

std::optional<SignalRecord> parse_signal_record(std::string_view text) {
  SignalRecord record;
  bool has_signal = false;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still handled, and the empty rest ends the loop, so a
    // record cut short gives what it has.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    auto space = line.find(' ');
    if (space == std::string_view::npos) continue;
    apply_record_line(record, line.substr(0, space), line.substr(space + 1), has_signal);
  }
  if (!has_signal) return std::nullopt;
  return record;
}

std::vector<ModuleImage> modules_of_record(const SignalRecord& record) {
  struct Extent {
    std::uintptr_t low = UINTPTR_MAX;
    std::uintptr_t high = 0;
  };
  std::map<std::string, Extent> extents;
  std::vector<std::string> order;
  for (const auto& mapped : record.maps) {
    // Skips anonymous and bracketed entries such as [vdso]. An offset above the start would wrap
    // the subtraction below.
    if (mapped.path.empty() || mapped.path.front() != '/' || mapped.offset > mapped.start) continue;
    auto [it, fresh] = extents.try_emplace(mapped.path);
    if (fresh) order.push_back(mapped.path);
    // The record holds just the executable mappings, so the image start is worked back from the
    // file offset: 0x401000-0x45a000 at offset 0x1000 gives low 0x400000, high 0x45a000 and a size
    // of 0x5a000.
    it->second.low = std::min(it->second.low, mapped.start - mapped.offset);
    it->second.high = std::max(it->second.high, mapped.end);
  }
  // The executable comes first: that is how frames are told to be the program's own.
  std::stable_partition(order.begin(), order.end(),
                        [&](const std::string& path) { return path == record.exe; });
  std::vector<ModuleImage> modules;
  for (const auto& path : order) {
    const auto& extent = extents[path];
    modules.push_back(
        {path, build_id_of_file(path).value_or(""), extent.low, extent.high - extent.low});
  }
  return modules;
}

std::string signal_name(int signal_number) {
  static const std::map<int, std::string> kNames = {
      {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"},
      {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},
  };
  auto it = kNames.find(signal_number);
  return it != kNames.end() ? it->second : "signal " + std::to_string(signal_number);
}

Event signal_event(const SignalRecord& record, const std::vector<ModuleImage>& modules) {
  ExceptionInfo exception;
  exception.type = signal_name(record.signal_number);
  std::ostringstream value;
  value << "Fatal signal " << exception.type;
  // For these two si_addr is the faulting address: 16 gives "Fatal signal SIGSEGV at address
  // 0x10". A signal raised by abort carries no such address.
  if (record.signal_number == SIGSEGV || record.signal_number == SIGBUS) {
    value << " at address 0x" << std::hex << record.address;
  }
  exception.value = value.str();
  exception.mechanism = "signalhandler";
  exception.mechanism_meta = {
      {"signal",
       {{"number", record.signal_number}, {"code", record.code}, {"name", exception.type}}}};
  for (std::uintptr_t address : crash_frames(record)) {
    StackFrame frame;
    frame.instruction_addr = address;
    exception.frames.push_back(frame);
  }
  attribute_frames(exception.frames, modules);

  Event event;
  event.event_id = new_event_id();
  // The event is dated at the crash, not at the later start that reads the record; zero seconds
  // mean the record had no usable time.
  event.timestamp = record.time.tv_sec > 0 ? rfc3339_utc(record.time) : rfc3339_now();
  event.level = "fatal";
  event.exception = std::move(exception);
  if (!record.release.empty()) event.release = record.release;
  return event;
}

}  // namespace sentry_util
