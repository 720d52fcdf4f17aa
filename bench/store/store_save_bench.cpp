// Settings-store save benchmark: prints figures, not a verdict.
//
// A save runs on the main loop (a page's "save", the autosave timer), so it must stay within a
// frame (16.7 ms at 60 Hz). Measures, in the folder given as the first argument (default: a new
// one under $TMPDIR), Store::save() of a store as the pages leave it (the two settings and a few
// members of the service page) and of one near its size limit, and the floor: the same bytes
// written, flushed and renamed with bare system calls, in the same run. Prints p50, p95 and max of
// each, the ratio to the floor, and the frame.
//
//   build/e2e/bench/store_save_bench [FOLDER] [SAVES]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/store.hpp"
#include "utils/store.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;

struct Figures {
  double p50, p95, max;
};

Figures figures(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
  return {at(0.5), at(0.95), ms.back()};
}

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// write(2), fsync(2), rename(2) and the folder's fsync: what any durable replacement costs.
double bare_save_ms(const fs::path& file, const std::string& text) {
  const auto start = Clock::now();
  const fs::path temp = file.string() + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
    std::perror("bare save");
    std::exit(1);
  }
  const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dir);
  ::close(dir);
  return elapsed_ms(start);
}

platform::StoreValue members_of_size(std::size_t bytes) {
  platform::StoreValue members = {{"globalShortCut", "enabled"}, {"quitType", "answer"}};
  for (int i = 0; members.dump().size() < bytes; ++i)
    members["service-" + std::to_string(i)] = std::string(std::min<std::size_t>(bytes, 4000), 's');
  return members;
}

void run(const char* what, const fs::path& dir, std::size_t bytes, int saves) {
  platform::StoreOptions options;
  options.schedule = nullptr;
  const fs::path file = dir / utils::kStoreFileName;
  fs::remove(file);
  auto store = platform::Store::open(file, options);
  const platform::StoreValue members = members_of_size(bytes);
  for (const auto& [key, value] : members.items())
    if (!store->set(key, value).ok) std::exit(1);
  const std::string text = members.dump();

  std::vector<double> program, floor;
  for (int i = 0; i < saves; ++i) {
    if (!store->set("quitType", i % 2 ? "answer" : "terminate").ok) std::exit(1);
    const auto start = Clock::now();
    if (!store->save().ok) {
      std::fprintf(stderr, "save failed\n");
      std::exit(1);
    }
    program.push_back(elapsed_ms(start));
    floor.push_back(bare_save_ms(dir / "floor.bin", text));
  }
  const Figures p = figures(program), f = figures(floor);
  std::printf(
      "%-10s %8zu bytes  save p50 %6.2f p95 %6.2f max %6.2f ms  floor p50 %6.2f p95 %6.2f"
      " ms  ratio p50 %.2f  frame %.1f ms\n",
      what, text.size(), p.p50, p.p95, p.max, f.p50, f.p95, p.p50 / f.p50, kFrameMs);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  if (argc > 1) {
    dir = argv[1];
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/store-bench-XXXXXX";
    dir = ::mkdtemp(pattern.data());
  }
  const int saves = argc > 2 ? std::atoi(argv[2]) : 200;
  std::printf("folder %s, %d saves each\n", dir.c_str(), saves);
  run("typical", dir, 300, saves);
  run("near-limit", dir, platform::kStoreMaxBytes - 64 * 1024, std::max(10, saves / 10));
  if (argc <= 1) fs::remove_all(dir);
  return 0;
}
