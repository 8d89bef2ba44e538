// Errors are values: an Error carries its message, the error it wraps (if any) and, for an API error answer,
// the Problem the API sent. Nothing is thrown across module boundaries; operations return Result<T>.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace quorvel::httpapi {
struct Problem;
}

namespace quorvel {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // An error whose message is prefix followed by the cause's message; the cause stays reachable.
  static Error wrap(std::string_view prefix, Error cause) {
    Error e(std::string(prefix) + cause.message());
    e.cause_ = std::make_shared<Error>(std::move(cause));
    return e;
  }

  // An API error answer: its message is the problem's detail.
  static Error fromProblem(std::shared_ptr<const httpapi::Problem> problem, std::string detail) {
    Error e(std::move(detail));
    e.problem_ = std::move(problem);
    return e;
  }

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  // The Problem of this error itself (not of its causes), or null.
  const httpapi::Problem* problem() const { return problem_.get(); }

  // The first Problem along this error and its chain of causes, or null.
  const httpapi::Problem* findProblem() const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->problem_) return e->problem_.get();
    }
    return nullptr;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const httpapi::Problem> problem_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace quorvel
