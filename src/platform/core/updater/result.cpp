/*
 * Gives updater errors their wording and sorts them into groups. error_text holds one fixed
 * sentence for each handled code, and Failure::message adds the detail of the single case. The two
 * predicates nest: each verification failure is also a package refusal. The updater uses them to
 * choose which failures to report and how to word them.
 */
#include "platform/updater/result.hpp"

namespace platform::updater {

// The views point at string literals, so they stay valid for the whole run. The switch has no
// default, which lets a compiler warn when an enumerator has no case.
std::string_view error_text(Error error) {
  switch (error) {
    case Error::kNoEndpoint:
      return "no update endpoint is configured";
    case Error::kInvalidUrl:
      return "the address is not a valid absolute URL";
    case Error::kInsecureUrl:
      return "the address does not use HTTPS";
    case Error::kUnsupportedTarget:
      return "this system or processor is not an update target";
    case Error::kNetwork:
      return "the request failed";
    case Error::kTimedOut:
      return "the connection timed out or the transfer stalled";
    case Error::kCancelled:
      return "the download was cancelled";
    case Error::kHttpStatus:
      return "the server answered with an error status";
    case Error::kResponseTooLarge:
      return "the answer is larger than allowed";
    case Error::kInvalidDocument:
      return "the release document is not a JSON object of the expected form";
    case Error::kMissingVersion:
      return "the release document has no version";
    case Error::kInvalidVersion:
      return "the version is not a semantic version";
    case Error::kInvalidPubDate:
      return "the release document's pub_date is not a valid date and time";
    case Error::kNoTargetEntry:
      return "the release document has no entry for this target";
    case Error::kMissingUrl:
      return "the release document has no url";
    case Error::kMissingSignature:
      return "the release document has no signature";
    case Error::kInvalidPublicKey:
      return "the updater public key is malformed";
    case Error::kInvalidSignature:
      return "the package signature is malformed";
    case Error::kUnsupportedAlgorithm:
      return "the package signature uses an unknown algorithm";
    case Error::kKeyIdMismatch:
      return "the package was signed with a different key";
    case Error::kSignatureMismatch:
      return "the package signature does not verify";
    case Error::kTrustedCommentMismatch:
      return "the signature's trusted comment does not verify";
    case Error::kNotNewer:
      return "the offered version is not newer than the running one";
    case Error::kInvalidPackage:
      return "the update package is not a readable .tar.gz archive";
    case Error::kUnsafeArchiveMember:
      return "the update package holds a member that is not allowed";
    case Error::kPackageVersionMismatch:
      return "the version inside the package differs from the offered one";
    case Error::kProgramCheckFailed:
      return "the package's program is missing or does not start";
    case Error::kPrefixNotWritable:
      return "the install location cannot be updated by this user";
    case Error::kFileSystem:
      return "a file operation failed";
    case Error::kUnknownHandle:
      return "no such update handle";
    case Error::kNotDownloaded:
      return "the update has not been downloaded";
  }
  // Reached by a value without a case, such as an integer cast to Error; without it the function
  // would end with no return value.
  return "unknown updater error";
}

// Covers a signature that is malformed as well as one that does not match. kInvalidPublicKey is
// left out, since that fault lies in the configured key and not in the package. A new code counts
// as false until it is listed.
bool is_verification_failure(Error error) {
  switch (error) {
    case Error::kInvalidSignature:
    case Error::kUnsupportedAlgorithm:
    case Error::kKeyIdMismatch:
    case Error::kSignatureMismatch:
    case Error::kTrustedCommentMismatch:
      return true;
    default:
      return false;
  }
}

// Failures that speak against the package itself. A lost connection, a cancelled download or a
// failed file operation gives false, because the same package may still be good.
bool is_package_refusal(Error error) {
  switch (error) {
    case Error::kResponseTooLarge:
    case Error::kInvalidPackage:
    case Error::kUnsafeArchiveMember:
    case Error::kPackageVersionMismatch:
    case Error::kProgramCheckFailed:
      return true;
    default:
      // Codes not listed above get their answer from the other predicate, so kKeyIdMismatch is
      // true here and kNetwork is false.
      return is_verification_failure(error);
  }
}

// kHttpStatus with the detail "404" reads "the server answered with an error status: 404"; with no
// detail the sentence stands alone, without a colon.
std::string Failure::message() const {
  std::string text(error_text(error));
  if (!detail.empty()) {
    text += ": ";
    text += detail;
  }
  return text;
}

}  // namespace platform::updater
