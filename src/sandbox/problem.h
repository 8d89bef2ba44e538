// The API's error answer. A handler refuses a request by throwing ApiProblem; the router catches it, rolls the
// request's transaction back and answers with the Problem as JSON, so a refused request never changes anything.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel::sandbox {

struct FieldProblem {
  std::string field;
  std::string detail;
};

struct ApiProblem {
  int status = 400;
  std::string code;
  std::string detail;
  std::vector<FieldProblem> errors;

  nlohmann::json toJson() const;
};

// 404 for a thing the account does not have.
ApiProblem notFound(std::string detail);
// 422 with one entry per refused field.
ApiProblem invalidFields(std::vector<FieldProblem> errors);
// 409: the request clashes with the current state.
ApiProblem conflict(std::string detail);
// 403: the plan does not allow it.
ApiProblem overPlan(std::string detail);

}  // namespace quorvel::sandbox
