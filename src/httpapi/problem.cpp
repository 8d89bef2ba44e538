/*
 * Wraps a Problem in an Error, copying the detail before the problem itself is moved away.
 */
#include "httpapi/problem.h"

#include <memory>
#include <utility>

namespace quorvel::httpapi {

quorvel::Error problemError(Problem problem) {
  std::string detail = problem.Detail;
  return quorvel::Error::fromProblem(std::make_shared<Problem>(std::move(problem)), std::move(detail));
}

}  // namespace quorvel::httpapi
