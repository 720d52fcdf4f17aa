#pragma once
// A new file written beside the one it replaces, in the same folder, and renamed over it once it
// is complete: the user's file is never seen half-written, and stays as it was when the new one
// fails.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// What the process's file-creation mask leaves of 0666, read without changing the mask.
mode_t new_file_mode();

// The mode a replacement of `target` takes: an existing regular file's own, else new_file_mode().
mode_t replacement_mode_of(const std::filesystem::path& target);

// An empty file of `mode`, open for writing, in the folder of `target` under a name of its own
// that begins with `name_prefix`.
struct FileBeside {
  int fd = -1;  // the caller's to close
  std::filesystem::path path;
};
std::optional<FileBeside> create_file_beside(const std::filesystem::path& target, mode_t mode,
                                             std::string_view name_prefix);

// Flushes the folder's entries to disk, so that a rename in it outlives a crash.
void sync_folder(const std::filesystem::path& folder);

// Flushes `written` to disk and renames it over `target`. 0, or the errno of the step that failed;
// `written` is removed whenever it did not take the target's name.
int replace_with(const std::filesystem::path& written, const std::filesystem::path& target);

}  // namespace platform
