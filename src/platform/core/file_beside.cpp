/*
 * Replaces a file in one step: the new content goes into a temporary file in the target's own
 * folder, which is then renamed over the target. Sharing the folder keeps both names on one
 * filesystem, which rename needs.
 */
#include "platform/file_beside.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace platform {

namespace fs = std::filesystem;

mode_t new_file_mode() {
  // umask() would change the mask for every thread while it is read.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    // With a umask of 0022 this gives 0666 & ~0022 = 0644.
    return 0666 & ~(static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777);
  }
  return 0644;
}

mode_t replacement_mode_of(const fs::path& target) {
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return new_file_mode();
}

std::optional<FileBeside> create_file_beside(const fs::path& target, mode_t mode,
                                             std::string_view name_prefix) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string name = (folder / (std::string(name_prefix) + "XXXXXX")).string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // mkostemp creates the file as 0600, so the wanted mode is set explicitly; fchmod is not subject
  // to the umask.
  if (::fchmod(fd, mode) != 0) {
    ::close(fd);
    ::unlink(name.c_str());
    return std::nullopt;
  }
  return FileBeside{fd, fs::path(name)};
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

int replace_with(const fs::path& written, const fs::path& target) {
  int error = 0;
  const int fd = ::open(written.c_str(), O_RDONLY | O_CLOEXEC);
  // The content must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete data.
  if (fd < 0 || ::fsync(fd) != 0) error = errno;
  if (fd >= 0) ::close(fd);
  if (error == 0 && ::rename(written.c_str(), target.c_str()) != 0) error = errno;
  // On failure the written file is removed and the target keeps its old content; the caller gets
  // the errno value.
  if (error != 0) {
    ::unlink(written.c_str());
    return error;
  }
  sync_folder(target.has_parent_path() ? target.parent_path() : fs::path("."));
  return 0;
}

}  // namespace platform
