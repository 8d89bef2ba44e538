// The API's error answer, and the error value of every failed request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace quorvel::httpapi {

struct FieldError {
  std::string Field;   // field
  std::string Detail;  // detail
};

struct Problem {
  int64_t Status = 0;              // status
  std::string Code;                // code
  std::string Detail;              // detail: the message the user reads
  std::vector<FieldError> Errors;  // errors

  const std::string& Error() const { return Detail; }
};

// An error value that carries the problem; its message is the problem's detail.
quorvel::Error problemError(Problem problem);

}  // namespace quorvel::httpapi
