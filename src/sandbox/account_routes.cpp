/*
 * Answers the two account calls from the sandbox's single account row (id 1). getAccount reads
 * that row into nested plan, limits and subscription JSON. createSignInLink mints a tokenised URL
 * on the caller's base URL that lapses fifteen minutes later.
 */
#include "sandbox/routes.h"
#include "sandbox/values.h"

namespace quorvel::sandbox {

Answer getAccount(Service& service, const Call&) {
  auto row = service.db.query(
      "SELECT email, plan_title, plan_cycle, domains_limit, aliases_limit, rules_limit, forwards_limit, sends_limit, "
      "log_days, renews_at, ends_at FROM account WHERE id = 1");
  // A missing row 1 means broken state rather than a client mistake, so it raises DbError instead
  // of a Problem.
  if (!row.step()) throw DbError("the state holds no account");
  nlohmann::json account = {
      {"email", row.text(0)},
      {"plan",
       {{"title", row.text(1)},
        {"cycle", row.text(2)},
        {"limits",
         {{"domains", row.integer(3)},
          {"aliases_per_domain", row.integer(4)},
          {"rules_per_domain", row.integer(5)},
          {"forwards_a_month", row.integer(6)},
          {"sends_a_month", row.integer(7)},
          {"log_days", row.integer(8)}}}}},
      {"subscription", {{"renews_at", textOrNull(row.text(9))}, {"ends_at", textOrNull(row.text(10))}}}};
  return {200, nlohmann::json{{"account", account}}};
}

Answer createSignInLink(Service&, const Call& call) {
  // The sandbox has no dashboard; the link leads to a page that says so, and expires like a real one.
  return {201, nlohmann::json{{"url", call.baseUrl + "/dashboard?token=" + newId("sil_", 24)},
                              {"expires_at", rfc3339(nowSeconds() + 15 * 60)}}};
}

}  // namespace quorvel::sandbox
