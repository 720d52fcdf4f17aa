/*
 * Checks the reading and verifying of minisign signatures. verify_with_settings takes the public
 * key and the signature as settings, each the Base64 of a whole minisign file, together with the
 * signed data. A table of cases makes both settings from test keys, damages one part and names the
 * expected error, or none where the signature must verify. Further tests alter the data and read
 * single fields of the parsed files. The last one runs the minisign tool, if it can be started, so
 * that files not made by the test helper are read as well.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures/updater/updater_test_support.hpp"
#include "platform/core/updater/minisign.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the tool
// inherits the test's environment.
extern char** environ;

namespace platform::updater {
namespace {

using updater_test::base64;
using updater_test::Bytes;
using updater_test::replace_line;
using updater_test::TestKey;
using updater_test::to_bytes;

const Bytes kPackage = to_bytes("the bytes of an update package\n");

// One way of making the two settings. make receives two keys so that a case can sign with one and
// configure the other.
struct VerifyCase {
  const char* name;
  // Gives the pubkey setting and the signature setting for kPackage.
  std::function<std::pair<std::string, std::string>(const TestKey& key, const TestKey& other)> make;
  std::optional<Error> expected;  // nullopt: verifies
};

std::string sign(const TestKey& key, TestKey::SignOptions options = {}) {
  return key.signature_setting(kPackage, options);
}

const std::vector<VerifyCase>& verify_cases() {
  // Built on the first call and kept, so the returned reference stays valid. In the cases that
  // replace a line, lines count from 0: untrusted comment, signature, trusted comment, global
  // signature.
  static const std::vector<VerifyCase> cases = {
      {"prehashed",
       [](auto& k, auto&) {
         return std::pair{k.pubkey_setting(), sign(k)};
       },
       std::nullopt},
      {"legacy",
       [](auto& k, auto&) {
         return std::pair{k.pubkey_setting(), sign(k, {.prehashed = false})};
       },
       std::nullopt},
      {"CRLF line ends",
       [](auto& k, auto&) {
         std::string text = k.signature_file(kPackage);
         // After the insert, p is at the new \r and the \n has moved to p + 1, so stepping by 2
         // passes both. In "a\nb" the break is at 1 and the search goes on at 3. A smaller step
         // would find the same \n again.
         for (std::size_t p = 0; (p = text.find('\n', p)) != std::string::npos; p += 2) {
           text.insert(p, "\r");
         }
         return std::pair{k.pubkey_setting(), base64(text)};
       },
       std::nullopt},
      {"settings wrapped into lines",
       [](auto& k, auto&) {
         auto wrap = [](std::string text) {
           // Each insert adds a character, so the next break is 77 further on, not 76. A text of
           // 200 characters is broken at 76 and 153, giving lines of 76, 76 and 48.
           for (std::size_t at = 76; at < text.size(); at += 77) text.insert(at, "\n");
           return text + "\n";
         };
         return std::pair{wrap(k.pubkey_setting()), wrap(sign(k))};
       },
       std::nullopt},
      {"other key with the same key id",
       [](auto& k, auto& other) {
         // The id matches, so just the signature itself can give the foreign key away.
         return std::pair{k.pubkey_setting(), sign(other, {.key_id = k.key_id()})};
       },
       Error::kSignatureMismatch},
      {"other key",
       [](auto& k, auto& other) {
         return std::pair{k.pubkey_setting(), sign(other)};
       },
       Error::kKeyIdMismatch},
      {"key id changed",
       [](auto& k, auto&) {
         auto id = k.key_id();
         // The signature is made by the right key and a single bit of the id differs, which shows
         // that the id is compared in its own right.
         id[0] ^= 1;
         return std::pair{k.pubkey_setting(), sign(k, {.key_id = id})};
       },
       Error::kKeyIdMismatch},
      {"legacy signature read as prehashed",
       [](auto& k, auto&) {
         // A legacy signature covers the data itself, a prehashed one its BLAKE2b hash. Relabelled
         // "ED", the signature is checked against the hash and cannot match.
         return std::pair{
             k.pubkey_setting(),
             sign(k, {.prehashed = false, .key_id = std::nullopt, .algorithm_override = "ED"})};
       },
       Error::kSignatureMismatch},
      {"unknown algorithm",
       [](auto& k, auto&) {
         return std::pair{k.pubkey_setting(), sign(k, {.algorithm_override = "Ex"})};
       },
       Error::kUnsupportedAlgorithm},
      {"trusted comment altered",
       [](auto& k, auto&) {
         // The global signature covers the signature and the trusted comment, so a new comment
         // under the old global signature has to fail, though the package's own signature is
         // untouched.
         const auto text = replace_line(k.signature_file(kPackage), 2, "trusted comment: forged");
         return std::pair{k.pubkey_setting(), base64(text)};
       },
       Error::kTrustedCommentMismatch},
      {"global signature from another comment",
       [](auto& k, auto&) {
         const auto a = k.signature_file(kPackage, {.trusted_comment = "a"});
         const auto b = k.signature_file(kPackage, {.trusted_comment = "b"});
         // Searching from size() - 2 skips the final line break, so the result starts after the
         // break before it: the last line. Its own line break is dropped again when the line is
         // put into a.
         const auto b_global = b.substr(b.rfind('\n', b.size() - 2) + 1);
         return std::pair{k.pubkey_setting(),
                          base64(replace_line(a, 3, b_global.substr(0, b_global.size() - 1)))};
       },
       Error::kTrustedCommentMismatch},
      {"signature not Base64",
       [](auto& k, auto&) {
         return std::pair{k.pubkey_setting(), std::string("%%%")};
       },
       Error::kInvalidSignature},
      {"signature text of three lines",
       [](auto& k, auto&) {
         auto text = k.signature_file(kPackage);
         // Cuts off the global signature line, leaving three well-formed lines.
         text = text.substr(0, text.rfind('\n', text.size() - 2) + 1);
         return std::pair{k.pubkey_setting(), base64(text)};
       },
       Error::kInvalidSignature},
      {"signature line too short",
       [](auto& k, auto&) {
         // "short" is valid Base64 but decodes to five bytes, so it is the length and not the
         // encoding that is refused.
         return std::pair{k.pubkey_setting(),
                          base64(replace_line(k.signature_file(kPackage), 1, base64("short")))};
       },
       Error::kInvalidSignature},
      {"signature without its untrusted comment",
       [](auto& k, auto&) {
         return std::pair{k.pubkey_setting(),
                          base64(replace_line(k.signature_file(kPackage), 0, "comment: x"))};
       },
       Error::kInvalidSignature},
      {"empty signature",
       [](auto& k, auto&) {
         return std::pair{k.pubkey_setting(), std::string()};
       },
       Error::kInvalidSignature},
      {"public key not Base64",
       [](auto& k, auto&) {
         return std::pair{std::string("@@"), sign(k)};
       },
       Error::kInvalidPublicKey},
      {"public key line cut",
       [](auto& k, auto&) {
         // Ten bytes: room for the two of the algorithm and the eight of the key id, with nothing
         // left for the key.
         return std::pair{base64(replace_line(k.public_key_file(), 1, base64("Ed12345678"))),
                          sign(k)};
       },
       Error::kInvalidPublicKey},
      {"public key of one line",
       [](auto& k, auto&) {
         const auto text = k.public_key_file();
         return std::pair{base64(text.substr(text.find('\n') + 1)), sign(k)};
       },
       Error::kInvalidPublicKey},
  };
  return cases;
}

TEST(UpdaterMinisign, VerifiesOnlyGenuineSignaturesOfTheConfiguredKey) {
  // Both keys serve all cases, so a case has to damage copies of the texts and not the keys, which
  // are const.
  const TestKey key;
  const TestKey other;
  for (const auto& c : verify_cases()) {
    const auto [pubkey, signature] = c.make(key, other);
    const auto status = minisign::verify_with_settings(pubkey, signature, kPackage);
    if (!c.expected) {
      EXPECT_TRUE(status.ok()) << c.name << ": " << status.failure().message();
    } else {
      ASSERT_FALSE(status.ok()) << c.name;
      EXPECT_EQ(status.error(), *c.expected) << c.name << ": " << status.failure().message();
    }
  }
}

TEST(UpdaterMinisign, RefusesAlteredData) {
  const TestKey key;
  // Both forms are tried because they sign different things, the hash or the data itself.
  for (bool prehashed : {true, false}) {
    const auto signature = key.signature_setting(kPackage, {.prehashed = prehashed});
    Bytes altered = kPackage;
    // Byte 3 is the space after "the", 0x20, and becomes 0, so a single bit differs.
    altered[3] ^= 0x20;
    EXPECT_EQ(minisign::verify_with_settings(key.pubkey_setting(), signature, altered).error(),
              Error::kSignatureMismatch);
    Bytes longer = kPackage;
    // A zero byte at the end must count too; reading the data as a C string would miss it.
    longer.push_back(0);
    EXPECT_EQ(minisign::verify_with_settings(key.pubkey_setting(), signature, longer).error(),
              Error::kSignatureMismatch);
  }
}

TEST(UpdaterMinisign, ReadsTheKeyIdAndCommentOfTheFiles) {
  const TestKey key;
  const auto parsed_key = minisign::parse_public_key_setting(key.pubkey_setting());
  ASSERT_TRUE(parsed_key);
  EXPECT_EQ(parsed_key->key_id, key.key_id());
  // The tab shows that the comment is taken over whole, without being split or trimmed at white
  // space.
  const auto parsed = minisign::parse_signature_file(
      key.signature_file(kPackage, {.prehashed = false, .trusted_comment = "file:x\ty"}));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->algorithm, minisign::Algorithm::kLegacy);
  EXPECT_EQ(parsed->trusted_comment, "file:x\ty");
}

// The minisign tool itself, when installed, makes the files: this checks our reading of the
// format against the format's own implementation rather than against our test helper.
int run(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  // The pointers refer to the strings in args, which outlive the call, and the list must end in a
  // null pointer. The cast is there because posix_spawnp takes char* and not const char*.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With /dev/null as input the tool reads end of file instead of waiting for an answer. Its
  // normal output is dropped, while error output still reaches the test log.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Lets the callers give the key and package files by bare names inside the scratch folder.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  // Looks the program up in PATH and returns an error number directly instead of setting errno.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal has no exit status and gives -1, the same as one that could not be
  // started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UpdaterMinisign, VerifiesFilesMadeByTheMinisignTool) {
  updater_test::TempDir dir;
  // -W makes a key without a password, so that signing below has none to ask for. Any result other
  // than 0 skips the test, including a tool that starts but fails.
  if (run({"minisign", "-G", "-W", "-p", "key.pub", "-s", "key.sec"}, dir.path()) != 0) {
    GTEST_SKIP() << "the minisign tool is not installed";
  }
  updater_test::write_text(dir.path() / "package", "package made for the minisign tool\n");
  const auto data = to_bytes(updater_test::read_text(dir.path() / "package"));
  const auto pubkey = base64(updater_test::read_text(dir.path() / "key.pub"));
  struct Form {
    std::vector<std::string> flags;
    const char* file;
    minisign::Algorithm algorithm;
  };
  // Without a flag the tool is expected to sign prehashed, and -l asks for the legacy form.
  // Checking the parsed algorithm makes sure that the two runs really cover both.
  for (const Form& form : {Form{{}, "prehashed.minisig", minisign::Algorithm::kPrehashed},
                           Form{{"-l"}, "legacy.minisig", minisign::Algorithm::kLegacy}}) {
    std::vector<std::string> args = {"minisign", "-S", "-s",      "key.sec", "-m",
                                     "package",  "-x", form.file, "-t",      "tc"};
    args.insert(args.end(), form.flags.begin(), form.flags.end());
    ASSERT_EQ(run(args, dir.path()), 0) << form.file;
    const auto text = updater_test::read_text(dir.path() / form.file);
    const auto parsed = minisign::parse_signature_file(text);
    ASSERT_TRUE(parsed) << form.file;
    EXPECT_EQ(parsed->algorithm, form.algorithm);
    EXPECT_TRUE(minisign::verify_with_settings(pubkey, base64(text), data).ok()) << form.file;
    Bytes altered = data;
    // Flips the lowest bit of the final line break, 0x0A to 0x0B, so the length stays the same and
    // just the content differs.
    altered.back() ^= 1;
    EXPECT_FALSE(minisign::verify_with_settings(pubkey, base64(text), altered).ok()) << form.file;
  }
}

}  // namespace
}  // namespace platform::updater
