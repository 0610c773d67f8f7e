// The one way the Linux desktop code reports a failure: a code that callers act on and a
// sentence for the log line. A fallible function returns Result<T> (a value or an Error), or
// Result<void> when it has nothing to return. (Not called Status: Xlib defines that as a macro.)
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tandrel::desktop {

enum class ErrorCode {
  no_display,         // the X display cannot be opened
  missing_extension,  // the X server lacks an extension it needs (RECORD, XTEST)
  refused,            // the X server refused a request
  no_session_bus,     // no session bus to connect to
  call_failed,        // a call to another process failed or gave an unusable answer
  timed_out,          // the other side did not answer in time
  no_element,         // nothing to answer at a point: the root window, no frame
  no_application,     // the window's process is not on the accessibility bus
  invalid_argument,   // a name or value the call cannot take
  missing,            // no such file
  unparsable,         // a file that is there but does not hold what it should
  inaccessible,       // a file that cannot be opened, or is not a regular file
  io_failed,          // a system call on a file failed
};

// The code as it is spelled above, for logs and test output.
constexpr const char* codeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::no_display:
      return "no_display";
    case ErrorCode::missing_extension:
      return "missing_extension";
    case ErrorCode::refused:
      return "refused";
    case ErrorCode::no_session_bus:
      return "no_session_bus";
    case ErrorCode::call_failed:
      return "call_failed";
    case ErrorCode::timed_out:
      return "timed_out";
    case ErrorCode::no_element:
      return "no_element";
    case ErrorCode::no_application:
      return "no_application";
    case ErrorCode::invalid_argument:
      return "invalid_argument";
    case ErrorCode::missing:
      return "missing";
    case ErrorCode::unparsable:
      return "unparsable";
    case ErrorCode::inaccessible:
      return "inaccessible";
    case ErrorCode::io_failed:
      return "io_failed";
  }
  return "unknown";
}

struct Error {
  ErrorCode code = ErrorCode::call_failed;
  std::string message;
};

// A value, or the Error that kept it from being made.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Only when !ok().
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// Success, or the Error that stopped the operation.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  // Only when !ok().
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace tandrel::desktop
