/*
 * Builds the JSON form of an API problem and the usual problems with their statuses and codes.
 * toJson always writes errors, as an empty list when there are none.
 */
#include "sandbox/problem.h"

namespace quorvel::sandbox {

nlohmann::json ApiProblem::toJson() const {
  nlohmann::json fields = nlohmann::json::array();
  for (const FieldProblem& error : errors) fields.push_back({{"field", error.field}, {"detail", error.detail}});
  return {{"status", status}, {"code", code}, {"detail", detail}, {"errors", fields}};
}

ApiProblem notFound(std::string detail) { return {404, "not_found", std::move(detail), {}}; }

ApiProblem invalidFields(std::vector<FieldProblem> errors) {
  // One refused field lends its own detail to the whole problem; zero or several fields get the
  // general detail.
  std::string detail = errors.size() == 1 ? errors.front().detail : "Some fields of the request aren't valid.";
  return {422, "invalid_request", std::move(detail), std::move(errors)};
}

ApiProblem conflict(std::string detail) { return {409, "conflict", std::move(detail), {}}; }

ApiProblem overPlan(std::string detail) { return {403, "plan_limit", std::move(detail), {}}; }

}  // namespace quorvel::sandbox
