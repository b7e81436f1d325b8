// Errors: the one shape for a failed operation of the platform layer.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// An error value: empty when the operation succeeded, otherwise a message such as
// "open deploy-logs/x: no such file or directory".
class [[nodiscard]] Error {
 public:
  // Link: linkRefused's; NoRoom: a file system without room (no space left, a quota reached).
  enum class Kind { None, NotExist, Exist, Permission, Link, NoRoom, Other };
  Error() = default;
  static Error make(std::string text, Kind kind = Kind::Other);
  explicit operator bool() const { return kind_ != Kind::None; }
  const std::string& text() const { return text_; }
  Kind kind() const { return kind_; }
  bool notExist() const { return kind_ == Kind::NotExist; }
  bool noRoom() const { return kind_ == Kind::NoRoom; }

 private:
  Kind kind_ = Kind::None;
  std::string text_;
};

// Builds the error for a failed system call: "<op> <path>: <reason>".
Error systemError(std::string_view op, std::string_view path, int errnum);
// Builds "<op> <path>: <reason>" (or "<op>: <reason>" without a path).
Error opError(std::string_view op, std::string_view path, std::string reason, Error::Kind kind = Error::Kind::Other);
// The refusal of a link where a held directory's entry (a folder gone down into, a lock file's
// name) must be the thing itself: "<path> is a link; links are not followed (<what to do>)".
Error linkRefused(std::string_view path, bool folder = true);

}  // namespace platform
