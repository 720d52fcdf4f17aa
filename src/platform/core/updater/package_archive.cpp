/*
 * Unpacks a gzip-compressed tar held in memory into a folder, passing it through libarchive from a
 * reader to a disk writer. For each member, extract_package has prepare_member check the kind and
 * name and rewrite path and permissions, then adds the member's size to a running total, and only
 * then writes the header and copies the data. That order keeps a refused member from touching the
 * disk. The first failure ends the run and leaves earlier members where they were written.
 */
#include "platform/core/updater/package_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>

namespace platform::updater {
namespace {

// Reader and writer handles share one C type, so the deleter is what picks the matching free call
// on each return path.
struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Our own checks come first; these make libarchive refuse the same things once more.
constexpr int kExtractFlags =
    ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_TIME;

// libarchive gives null when no error text was set, and a std::string must not be built from null.
std::string archive_error(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

Status check_member_kind(archive_entry* entry, const std::string& name) {
  // Asked before the file type, since a hard link entry can carry the type of a regular file.
  if (archive_entry_hardlink(entry) != nullptr) {
    return {Error::kUnsafeArchiveMember, "hard link " + name};
  }
  const auto type = archive_entry_filetype(entry);
  if (type == AE_IFREG || type == AE_IFDIR) return Done{};
  if (type == AE_IFLNK) return {Error::kUnsafeArchiveMember, "symbolic link " + name};
  return {Error::kUnsafeArchiveMember, "special file " + name};
}

// Rewrites the member to land under `root` with a plain permission set.
Status prepare_member(archive_entry* entry, const std::filesystem::path& root) {
  const char* raw_name = archive_entry_pathname(entry);
  if (raw_name == nullptr) return {Error::kUnsafeArchiveMember, "member without a name"};
  if (auto status = check_member_kind(entry, raw_name); !status) return status;
  const auto name = safe_member_name(raw_name);
  if (!name) return {Error::kUnsafeArchiveMember, raw_name};

  const bool is_dir = archive_entry_filetype(entry) == AE_IFDIR;
  // A name such as "./" cleans to empty and stands for the root itself, which only a folder member
  // may do.
  if (name->empty() && !is_dir) return {Error::kUnsafeArchiveMember, raw_name};
  const auto target = name->empty() ? root : root / *name;
  // The path now starts with the destination, which may be absolute; kExtractFlags therefore does
  // not ask libarchive to refuse absolute paths.
  archive_entry_set_pathname(entry, target.c_str());
  const auto mode = archive_entry_perm(entry);
  // One execute bit for anyone becomes execute for all: 0700 and 04711 both end as 0755, while
  // 0640 ends as 0644. Folders get 0755 whatever they had. The writer still applies the umask, as
  // ARCHIVE_EXTRACT_PERM is not set.
  const mode_t executable = (mode & 0111) ? 0111 : 0;
  archive_entry_set_perm(entry, is_dir ? 0755 : (0644 | executable));
  return Done{};
}

// What the member takes once written out: its apparent size, holes of a sparse member included,
// since a file system without holes stores them all and every copy of the folder reads them.
Status count_member_size(archive_entry* entry, std::uint64_t& total, const ExtractLimits& limits) {
  const la_int64_t size = archive_entry_size(entry);
  if (size < 0) return {Error::kInvalidPackage, "a member of negative size"};
  // The total is within the limit before each addition and a size is below 2^63, so the sum cannot
  // wrap for limits up to 2^63.
  total += static_cast<std::uint64_t>(size);
  if (total > limits.max_total_bytes) return {Error::kInvalidPackage, "unpacked size too large"};
  return Done{};
}

// The data of one member, which never reaches past the size its header gave.
Status copy_data(archive* reader, archive* writer, la_int64_t member_size) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    const int rc = archive_read_data_block(reader, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) return Done{};
    // Warnings count as failures too, because anything but ARCHIVE_OK or the end of the data stops
    // the copy.
    if (rc != ARCHIVE_OK) return {Error::kInvalidPackage, archive_error(reader)};
    // Only the header's size was counted against the limit, so data must stay within it. For a
    // member of 10 bytes, a block of 4 at offset 8 would end at 12 and is refused.
    if (offset < 0 ||
        static_cast<std::uint64_t>(offset) + size > static_cast<std::uint64_t>(member_size))
      return {Error::kInvalidPackage, "member data beyond its size"};
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      return {Error::kFileSystem, archive_error(writer)};
    }
  }
}

}  // namespace

// Rebuilds the name part by part: "./bin//app/" becomes "bin/app", and "./" becomes an empty
// string, which differs from nullopt. "a/../b" is refused rather than resolved.
std::optional<std::string> safe_member_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::string clean;
  while (!name.empty()) {
    const auto slash = name.find('/');
    const auto part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    // A NUL would cut the name short once it is passed on as a C string.
    if (part == ".." || part.find('\0') != std::string_view::npos) return std::nullopt;
    if (!clean.empty()) clean += '/';
    clean += part;
  }
  return clean;
}

Status extract_package(std::span<const std::uint8_t> archive_bytes,
                       const std::filesystem::path& destination, const ExtractLimits& limits) {
  std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return {Error::kInvalidPackage, "out of memory"};
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_write_disk_set_options(writer.get(), kExtractFlags);

  if (archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) !=
      ARCHIVE_OK) {
    return {Error::kInvalidPackage, archive_error(reader.get())};
  }
  // A plain tar opens as well, since libarchive lets uncompressed input through, so the filter has
  // to be asked for.
  if (archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP) {
    return {Error::kInvalidPackage, "not gzip-compressed"};
  }

  std::uint64_t members = 0;
  std::uint64_t total = 0;
  archive_entry* entry = nullptr;
  while (true) {
    const int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return {Error::kInvalidPackage, archive_error(reader.get())};
    // Folders count as members too; exactly max_members are accepted and the next one is refused.
    if (++members > limits.max_members) return {Error::kInvalidPackage, "too many members"};
    if (auto status = prepare_member(entry, destination); !status) return status;
    if (auto status = count_member_size(entry, total, limits); !status) return status;
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return {Error::kFileSystem, archive_error(writer.get())};
    }
    if (archive_entry_size(entry) > 0) {
      if (auto status = copy_data(reader.get(), writer.get(), archive_entry_size(entry)); !status) {
        return status;
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return {Error::kFileSystem, archive_error(writer.get())};
    }
  }
  if (members == 0) return {Error::kInvalidPackage, "the archive is empty"};
  // Closing applies what libarchive put off, such as folder times, so its result is checked here
  // instead of being lost in the deleter.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return {Error::kFileSystem, archive_error(writer.get())};
  }
  return Done{};
}

}  // namespace platform::updater
