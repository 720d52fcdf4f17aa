// Shared helpers of the updater tests (no tests of their own).
#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "fixtures/updater/updater_test_support.hpp"

namespace updater_test {
namespace fs = std::filesystem;

// Copies the characters one for one without a terminator, so embedded zero bytes survive and empty
// text gives an empty buffer.
Bytes to_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

namespace {

// The length macro counts the terminating NUL that sodium_bin2base64 writes, so the string is cut
// back to its visible text afterwards. For 42 input bytes the buffer is 57 long and the result is
// 56 characters.
std::string encode(const std::uint8_t* data, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Turns a failed setup call into an exception named after that call, so a test stops there instead
// of carrying on with a half-built fixture.
void require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(what);
}

}  // namespace

std::string base64(std::string_view text) {
  return encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// sodium_init returns 0 the first time and 1 when the library is already set up, so only a
// negative value is a failure and one process can make several keys. The key id is random and is
// not derived from the key pair.
TestKey::TestKey() {
  require(sodium_init() >= 0, "sodium_init");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

// sodium_memzero is used because a plain memset just before the object dies may be optimised away.
TestKey::~TestKey() {
  sodium_memzero(secret_key_.data(), secret_key_.size());
}

// Builds two lines: a comment, then the base64 of 42 bytes made of the tag "Ed" (2), the key id
// (8) and the public key (32). The comment shows the id with its bytes reversed, so an id stored
// as 01 02 .. 08 reads 0807060504030201. The hex buffer holds 16 digits and a NUL.
std::string TestKey::public_key_file() const {
  std::uint8_t line[42] = {'E', 'd'};
  std::memcpy(line + 2, key_id_.data(), 8);
  std::memcpy(line + 10, public_key_.data(), 32);
  char id_hex[17];
  std::uint8_t id_reversed[8];
  for (int i = 0; i < 8; ++i) id_reversed[i] = key_id_[7 - i];
  sodium_bin2hex(id_hex, sizeof id_hex, id_reversed, 8);
  return std::string("untrusted comment: minisign public key ") + id_hex + "\n" +
         encode(line, sizeof line) + "\n";
}

// Produces four lines: a comment, the signature line, the trusted comment and the global
// signature. The overrides in the options change only what the signature line claims. The signing
// still uses this object's secret key and the mode chosen by prehashed, which lets a test build a
// file whose label or key id disagrees with its signature.
std::string TestKey::signature_file(const Bytes& data, const SignOptions& options) const {
  std::uint8_t signature[64];
  if (options.prehashed) {
    std::uint8_t digest[64];
    // In this mode the signature covers the 64-byte unkeyed hash of the data, so a verifier has to
    // hash the data the same way first.
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    crypto_sign_detached(signature, nullptr, digest, sizeof digest, secret_key_.data());
  } else {
    crypto_sign_detached(signature, nullptr, data.data(), data.size(), secret_key_.data());
  }
  std::string algorithm = options.prehashed ? "ED" : "Ed";
  if (!options.algorithm_override.empty()) algorithm = options.algorithm_override;
  const auto& id = options.key_id ? *options.key_id : key_id_;

  std::uint8_t line[74];
  // Exactly two bytes of the label are copied, followed by the id at offset 2 and the signature at
  // offset 10, which fills the 74 bytes (2 + 8 + 64).
  std::memcpy(line, algorithm.data(), 2);
  std::memcpy(line + 2, id.data(), 8);
  std::memcpy(line + 10, signature, 64);

  // The global signature binds the trusted comment to this signature: it covers the 64 raw
  // signature bytes followed by the comment text, without the "trusted comment: " prefix or the
  // line end. Changing either part afterwards makes it fail.
  Bytes signed_comment(signature, signature + 64);
  signed_comment.insert(signed_comment.end(), options.trusted_comment.begin(),
                        options.trusted_comment.end());
  std::uint8_t global[64];
  crypto_sign_detached(global, nullptr, signed_comment.data(), signed_comment.size(),
                       secret_key_.data());
  return "untrusted comment: signature from a test key\n" + encode(line, sizeof line) +
         "\ntrusted comment: " + options.trusted_comment + "\n" + encode(global, sizeof global) +
         "\n";
}

// The index counts from zero, and one past the last line leaves the lines as they are. With
// "a\nb\n", index 1 and "c" the result is "a\nc\n". Each line is written back with a newline, so a
// text without a final one gains it.
std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
  std::istringstream in(text);
  std::string out;
  std::string current;
  for (std::size_t i = 0; std::getline(in, current); ++i) {
    out += (i == index ? line : current) + "\n";
  }
  return out;
}

namespace {

// libarchive calls this with each finished block. Returning the full size says that the whole
// block was taken; a smaller number would count as a partial write.
la_ssize_t append_bytes(archive*, void* user, const void* data, size_t size) {
  auto* out = static_cast<Bytes*>(user);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
  return static_cast<la_ssize_t>(size);
}

// The header has to be written before the data, and the file type, size and link target must be
// set before the header. Content is written only for plain and sparse files, so for the other
// kinds it is ignored.
void add_member(archive* writer, const Member& member) {
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, member.name.c_str());
  archive_entry_set_perm(entry, member.mode);
  // The fixed time keeps the member's timestamp independent of when the test runs.
  archive_entry_set_mtime(entry, 1700000000, 0);
  switch (member.kind) {
    case Member::Kind::kFile:
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(member.content.size()));
      break;
    case Member::Kind::kDir:
      archive_entry_set_filetype(entry, AE_IFDIR);
      break;
    case Member::Kind::kSymlink:
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, member.link_target.c_str());
      break;
    // A hard link is stored as a regular file entry with a link target, and it carries neither a
    // size nor data of its own.
    case Member::Kind::kHardlink:
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, member.link_target.c_str());
      break;
    case Member::Kind::kCharDevice:
      archive_entry_set_filetype(entry, AE_IFCHR);
      archive_entry_set_rdevmajor(entry, 1);
      archive_entry_set_rdevminor(entry, 3);
      break;
    case Member::Kind::kFifo:
      archive_entry_set_filetype(entry, AE_IFIFO);
      break;
    // The entry claims apparent_size, but only the range from 0 to the content's length is
    // declared as data and the rest is a hole. A few bytes of content can therefore stand for a
    // very large file without the test supplying it.
    case Member::Kind::kSparse:
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(member.apparent_size));
      archive_entry_sparse_add_entry(entry, 0, static_cast<la_int64_t>(member.content.size()));
      break;
  }
  // Anything but ARCHIVE_OK throws, so even a libarchive warning about the entry stops the test.
  require(archive_write_header(writer, entry) == ARCHIVE_OK, "archive_write_header");
  const bool has_data = member.kind == Member::Kind::kFile || member.kind == Member::Kind::kSparse;
  if (has_data && !member.content.empty()) {
    archive_write_data(writer, member.content.data(), member.content.size());
  }
  archive_entry_free(entry);
}

}  // namespace

// Filter and format have to be chosen before the writer is opened. The writer keeps a pointer to
// the local buffer, and closing it flushes the end of the tar and gzip streams, so the bytes are
// complete only after archive_write_close.
Bytes make_tar_gz(const std::vector<Member>& members) {
  Bytes out;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // A last block size of 1 stops libarchive from padding the output to a full block.
  archive_write_set_bytes_in_last_block(writer, 1);
  require(archive_write_open(writer, &out, nullptr, append_bytes, nullptr) == ARCHIVE_OK,
          "archive_write_open");
  for (const auto& member : members) add_member(writer, member);
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

// Members keep the order given here, with folders ahead of the files in them, except that
// "./share/" has no entry of its own and an unpacker must create it. The program is a shell script
// that prints the version, matching the VERSION file.
std::vector<Member> package_members(const std::string& version) {
  return {
      {"./", Member::Kind::kDir, "", 0755, ""},
      {"./VERSION", Member::Kind::kFile, version + "\n", 0644, ""},
      {"./bin/", Member::Kind::kDir, "", 0755, ""},
      {"./bin/tarova-didi", Member::Kind::kFile, "#!/bin/sh\necho " + version + "\n", 0755, ""},
      {"./share/notes.txt", Member::Kind::kFile, "notes of " + version, 0644, ""},
  };
}

// The paths match those of package_members() without the leading "./", so the two functions have
// to be changed together.
platform::updater::VersionCheck version_check() {
  platform::updater::VersionCheck check;
  check.program = "bin/tarova-didi";
  check.files = {"share/notes.txt"};
  check.self_check_args = {"--version"};
  return check;
}

// mkdtemp replaces the X characters in place, hence the writable string. The canonical form
// resolves symbolic links in the temporary folder's own path, so path comparisons in tests do not
// trip over them.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
  require(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = fs::canonical(pattern);
}

// Owner rights are given back to the top folder first, because a test may have removed them and
// the deletion would then fail. Errors go into a code that is dropped, as a destructor must not
// throw.
TempDir::~TempDir() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Missing parent folders are created and an existing file is replaced. The stream is a temporary,
// so the file is flushed and closed when the statement ends.
void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Lists one level only and sorts it, because directory_iterator gives no fixed order and tests
// compare whole lists.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The link target is the bare version name, so "current" resolves relative to the prefix. The
// files are written first because that also creates the prefix the link goes into. A second call
// for the same prefix throws, since "current" already exists.
void make_installed_prefix(const fs::path& prefix, const std::string& version) {
  write_text(prefix / version / "VERSION", version + "\n");
  write_text(prefix / version / "bin" / "tarova-didi", "old program " + version);
  fs::create_directory_symlink(version, prefix / "current");
}

// The body is a single piece, so no pause between pieces applies.
LoopbackServer::Response body_response(std::string body, int status) {
  LoopbackServer::Response response;
  response.status = status;
  response.pieces = {std::move(body)};
  return response;
}

// Port 0 lets the system pick a free port, which getsockname then reads back for url(). The socket
// is already listening when the thread starts, so a client that connects right after construction
// waits in the backlog. The thread starts last because it uses the listener and the pipe.
LoopbackServer::LoopbackServer() {
  require(pipe(stop_pipe_) == 0, "pipe");
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  require(listener_ >= 0, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  require(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  require(listen(listener_, 8) == 0, "listen");
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

// The stop byte is never read, so the pipe stays readable and the one byte ends both a pause in
// answer() and the loop in serve(). The descriptors are closed only after the join, when the
// thread can no longer use them.
LoopbackServer::~LoopbackServer() {
  const char stop = 's';
  [[maybe_unused]] auto written = write(stop_pipe_[1], &stop, 1);
  thread_.join();
  close(listener_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

// Replaces an earlier response for the same path. A request already being answered keeps the copy
// it took.
void LoopbackServer::route(const std::string& path, Response response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Returns a copy taken under the lock, because the server thread may append at the same time.
// Entry i here and entry i of requested_user_agents() belong to the same request.
std::vector<std::string> LoopbackServer::requested_paths() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

std::vector<std::string> LoopbackServer::requested_user_agents() const {
  std::lock_guard lock(mutex_);
  return user_agents_;
}

// Clients are answered one after another on this thread, so a held response delays the next
// connection. The stop pipe is checked before accepting, so a stop wins over a waiting client.
void LoopbackServer::serve() {
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    close(client);
  }
}

namespace {

// Waits up to `wait` for the stop signal or the client closing; true when either came.
bool wait_interrupted(int stop_fd, int client, std::chrono::milliseconds wait) {
  pollfd fds[2] = {{stop_fd, POLLIN, 0}, {client, POLLIN, 0}};
  // A timeout counts as "not interrupted", and so does a poll error.
  if (poll(fds, 2, static_cast<int>(wait.count())) <= 0) return false;
  if (fds[0].revents) return true;
  char byte;
  // Peeking leaves any bytes unread. A result of 0 means the client closed and a negative one that
  // the connection broke; if data is there instead, the wait ends early with false.
  return recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// send may take only part of the data, so the view shrinks until it is empty. MSG_NOSIGNAL makes a
// closed peer show up as an error here instead of a SIGPIPE that would end the test process.
bool send_all(int client, std::string_view data) {
  while (!data.empty()) {
    const auto sent = send(client, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

// Reads up to the blank line that ends the headers, records the request, then sends the routed
// response piece by piece. Returning early at any point is enough to drop the client, since
// serve() closes the socket.
void LoopbackServer::answer(int client) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd fd{client, POLLIN, 0};
    // This wait does not watch the stop pipe, so the limit of 5 seconds is what keeps a silent
    // client from blocking the thread for good.
    if (poll(&fd, 1, 5000) <= 0) return;
    const auto got = recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from 4. A
  // query string stays part of it, and a route must be registered with it.
  const auto first_space = request.find(' ');
  const auto second_space = request.find(' ', first_space + 1);
  const std::string path = request.substr(first_space + 1, second_space - first_space - 1);
  std::string user_agent;
  // The leading line break ties the match to the start of a header line. The comparison is
  // case-sensitive, and a request without the header records an empty string, which keeps both
  // lists the same length.
  constexpr std::string_view kUserAgent = "\r\nUser-Agent: ";
  if (const auto at = request.find(kUserAgent); at != std::string::npos) {
    const auto start = at + kUserAgent.size();
    user_agent = request.substr(start, request.find("\r\n", start) - start);
  }

  Response response;
  {
    // The lock covers only the bookkeeping and the copy of the response, so a slow or held
    // transfer does not block route() or the getters.
    std::lock_guard lock(mutex_);
    requested_.push_back(path);
    user_agents_.push_back(user_agent);
    const auto it = routes_.find(path);
    response = it != routes_.end() ? it->second : body_response("not here", 404);
  }
  std::size_t length = 0;
  for (const auto& piece : response.pieces) length += piece.size();
  std::string head = "HTTP/1.1 " + std::to_string(response.status) +
                     " X\r\nContent-Type: " + response.content_type + "\r\nConnection: close\r\n";
  // Without a length the client can tell the end of the body only from the connection closing.
  if (response.send_length) head += "Content-Length: " + std::to_string(length) + "\r\n";
  if (!send_all(client, head + "\r\n")) return;
  for (std::size_t i = 0; i < response.pieces.size(); ++i) {
    // The pause comes between pieces, not before the first, and ends the answer if the server
    // stops or the client leaves.
    if (i > 0 && wait_interrupted(stop_pipe_[0], client, response.pause)) return;
    if (!send_all(client, response.pieces[i])) return;
  }
  // Keeps the connection open after the last byte. The result does not matter, as the connection
  // is closed next either way.
  if (response.hold_after.count() > 0) {
    wait_interrupted(stop_pipe_[0], client, response.hold_after);
  }
}

}  // namespace updater_test
