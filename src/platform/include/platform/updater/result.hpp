#pragma once
// Errors of the updater as values: every step answers either its value or a Failure that the
// service hands to the calling page. Nothing here throws for outside input.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace platform::updater {

enum class Error {
  kNoEndpoint,
  kInvalidUrl,
  kInsecureUrl,
  kUnsupportedTarget,
  kNetwork,
  kTimedOut,
  kCancelled,
  kHttpStatus,
  kResponseTooLarge,
  kInvalidDocument,
  kMissingVersion,
  kInvalidVersion,
  kInvalidPubDate,
  kNoTargetEntry,
  kMissingUrl,
  kMissingSignature,
  kInvalidPublicKey,
  kInvalidSignature,
  kUnsupportedAlgorithm,
  kKeyIdMismatch,
  kSignatureMismatch,
  kTrustedCommentMismatch,
  kNotNewer,
  kInvalidPackage,
  kUnsafeArchiveMember,
  kPackageVersionMismatch,
  kProgramCheckFailed,
  kPrefixNotWritable,
  kFileSystem,
  kUnknownHandle,
  kNotDownloaded,
};

// A fixed English sentence for each error; `detail` of a Failure adds the particulars.
std::string_view error_text(Error error);

// Whether `error` says that a package is not the one its release signed (or cannot be shown to be).
bool is_verification_failure(Error error);

// Whether `error` refuses a package for what it holds: not the one its release signed (or not
// shown to be), too large, an unsafe or broken archive, another version, or a program that is
// missing or does not start. No network fault, so fetching it again would only fail the same way.
bool is_package_refusal(Error error);

struct Failure {
  Error error;
  std::string detail;

  // "text" or "text: detail".
  std::string message() const;
};

// The value of a step that has none to give.
struct Done {};

template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Failure failure) : state_(std::move(failure)) {}
  Result(Error error, std::string detail = {}) : state_(Failure{error, std::move(detail)}) {}

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Failure& failure() const { return std::get<Failure>(state_); }
  Error error() const { return failure().error; }

 private:
  std::variant<T, Failure> state_;
};

using Status = Result<Done>;

}  // namespace platform::updater
