/*
 * Accepts an email for a domain and writes one log per recipient, delivered at once or scheduled
 * up to 72 hours ahead. sendEmail first replays or refuses a repeated Idempotency-Key. It then
 * reads and checks the whole body through the helpers here, gathering every field refusal, before
 * checking the domain's readiness and the monthly allowance. The sent counter, logs and scheduled
 * rows are written only after all of these checks pass. Last, the answer is stored under the key.
 */
#include "sandbox/body.h"
#include "sandbox/log_entries.h"
#include "sandbox/problem.h"
#include "sandbox/routes.h"
#include "sandbox/values.h"

namespace quorvel::sandbox {
namespace {

// Both limits are in seconds: send_at may be at most 72 hours ahead, and a key's earlier request
// is kept for 24 hours.
constexpr int64_t maxScheduleAhead = 72 * 3600;
constexpr int64_t idempotencyWindow = 24 * 3600;
constexpr size_t maxRecipients = 50;

// An {email, name} object; absent (with a field error) when it is not one.
std::optional<nlohmann::json> readAddress(Body& body, const std::string& field, const nlohmann::json& value) {
  if (!value.is_object() || !value.contains("email") || !value["email"].is_string() ||
      (value.contains("name") && !value["name"].is_string() && !value["name"].is_null())) {
    body.refuse(field, "Give an address as an object with the text email and, if you like, name.");
    return std::nullopt;
  }
  // The first unknown key is refused and ends the reading of that address.
  for (const auto& [key, ignored] : value.items()) {
    if (key != "email" && key != "name") {
      body.refuse(field + "." + key, "An address has email and name, not " + key + ".");
      return std::nullopt;
    }
  }
  std::string email = value["email"].get<std::string>();
  if (!isEmailAddress(email)) {
    body.refuse(field, email + " isn't an email address.");
    return std::nullopt;
  }
  // A null or absent name becomes empty text, so every accepted address holds both keys as texts.
  std::string name = value.contains("name") && value["name"].is_string() ? value["name"].get<std::string>() : "";
  return nlohmann::json{{"email", email}, {"name", name}};
}

// Appends the valid addresses of one list to into. A bad entry is refused under its own index,
// e.g. cc[2], and left out.
void readRecipients(Body& body, const std::string& key, std::vector<nlohmann::json>& into) {
  const nlohmann::json* list = body.value(key);
  if (list == nullptr || list->is_null()) return;
  if (!list->is_array()) {
    body.refuse(key, "Give " + key + " as a list of addresses.");
    return;
  }
  for (size_t i = 0; i < list->size(); ++i) {
    if (auto address = readAddress(body, key + "[" + std::to_string(i) + "]", (*list)[i])) into.push_back(*address);
  }
}

// Whether text is standard Base64 with padding.
bool isBase64(const std::string& text) {
  // The length must be a multiple of four; an empty text passes.
  if (text.size() % 4 != 0) return false;
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '=') {
      // An "=" before the last two places is refused, and after the first "=" only "=" may follow.
      // So at most two padding characters close the text.
      if (i + 2 < text.size()) return false;
      ++padding;
    } else if (padding > 0 || !(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')) {
      return false;
    }
  }
  return true;
}

// Only checks the attachments; their contents are not kept. Each item is refused at its first
// fault.
void checkAttachments(Body& body) {
  const nlohmann::json* list = body.value("attachments");
  if (list == nullptr || list->is_null()) return;
  if (!list->is_array()) {
    body.refuse("attachments", "Give attachments as a list of {filename, content_base64} objects.");
    return;
  }
  for (size_t i = 0; i < list->size(); ++i) {
    const nlohmann::json& item = (*list)[i];
    std::string field = "attachments[" + std::to_string(i) + "]";
    // An item needs exactly two keys, so any extra key refuses it.
    if (!item.is_object() || item.size() != 2 || !item.contains("filename") || !item["filename"].is_string() ||
        !item.contains("content_base64") || !item["content_base64"].is_string()) {
      body.refuse(field, "Give each attachment as an object with the texts filename and content_base64.");
    } else if (item["filename"].get<std::string>().empty() ||
               item["filename"].get<std::string>().find_first_of("/\\") != std::string::npos) {
      body.refuse(field + ".filename", "A file name is not empty and holds no path separator.");
    } else if (!isBase64(item["content_base64"].get<std::string>())) {
      body.refuse(field + ".content_base64", "The content isn't standard Base64.");
    }
  }
}

// Non-text values are refused, but the map comes back as given. It is used only after body.finish.
nlohmann::json readStringMap(Body& body, const std::string& key) {
  const nlohmann::json* map = body.value(key);
  if (map == nullptr || map->is_null()) return nlohmann::json::object();
  if (!map->is_object()) {
    body.refuse(key, "Give " + key + " as an object of texts.");
    return nlohmann::json::object();
  }
  for (const auto& [k, v] : map->items()) {
    if (!v.is_string()) body.refuse(key + "." + k, "Give " + key + "." + k + " as text.");
  }
  return *map;
}

// Replaces each {{key}} with its text value, e.g. "Hi {{who}}" with who "team" gives "Hi team".
// The search resumes after the inserted value, so a value holding its own tag is not expanded
// again.
std::string fillTags(std::string text, const nlohmann::json& data) {
  for (const auto& [key, value] : data.items()) {
    if (!value.is_string()) continue;
    std::string tag = "{{" + key + "}}";
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + value.get<std::string>().size())) {
      text.replace(at, tag.size(), value.get<std::string>());
    }
  }
  return text;
}

// The copies sent this month and the plan's allowance.
std::pair<int64_t, int64_t> sendsThisMonth(Service& service, const std::string& month) {
  // Reads one row: this month's copies from sent and the plan's sends_limit from the account.
  auto row = service.db.query("SELECT (SELECT copies FROM sent WHERE month = ?), sends_limit FROM account WHERE id = 1");
  row.with(month).step();
  return {row.integer(0), row.integer(1)};
}

}  // namespace

Answer sendEmail(Service& service, const Call& call) {
  DomainRef domain = requireDomain(service, call.params[0]);
  int64_t now = nowSeconds();

  // A repeated key answers as the first request did, as long as it carries the same request.
  std::string request;
  if (!call.idempotencyKey.empty()) {
    if (call.idempotencyKey.size() > 255) {
      throw ApiProblem{400, "invalid_idempotency_key", "An Idempotency-Key has at most 255 characters.", {}};
    }
    // The body is parsed without throwing and dumped again, so whitespace and key order do not
    // make the same request look different. A body that isn't JSON is compared as sent. The domain
    // name is part of the request, so the same body sent to another domain counts as another
    // request.
    nlohmann::json parsed = nlohmann::json::parse(call.body, nullptr, false);
    request = domain.name + "\n" + (parsed.is_discarded() ? call.body : parsed.dump());
    // Keys older than 24 hours are pruned first, so such a key counts as new.
    service.db.query("DELETE FROM idempotency WHERE created_at < ?").with(now - idempotencyWindow).run();
    auto earlier = service.db.query("SELECT request, status, answer FROM idempotency WHERE key = ?");
    if (earlier.with(call.idempotencyKey).step()) {
      // The same key with another request gets a 422. The same request gets the stored status and
      // answer back without sending again.
      if (earlier.text(0) != request) {
        throw ApiProblem{422, "idempotency_key_reused",
                         "This Idempotency-Key came with another request in the last 24 hours; use a new key.", {}};
      }
      return {static_cast<int>(earlier.integer(1)), nlohmann::json::parse(earlier.text(2))};
    }
  }

  Body body(call.body, {"from", "to", "cc", "bcc", "reply_to", "subject", "send_at", "text_body", "html_body",
                        "template", "attachments", "metadata"});
  std::optional<nlohmann::json> from;
  // from is required and must be an address on the path's domain.
  if (const nlohmann::json* given = body.value("from"); given != nullptr && !given->is_null()) {
    from = readAddress(body, "from", *given);
    if (from && domainOf((*from)["email"].get<std::string>()) != domain.name) {
      body.refuse("from", "Send from an address on " + domain.name + ".");
    }
  } else {
    body.refuse("from", "Give the address to send from.");
  }
  std::vector<nlohmann::json> recipients;
  for (const char* key : {"to", "cc", "bcc"}) readRecipients(body, key, recipients);
  // An empty recipient list is reported only when nothing else was refused, so a broken list is
  // not also reported as empty.
  if (recipients.empty() && !body.refused()) body.refuse("to", "Give at least one recipient.");
  if (recipients.size() > maxRecipients) {
    body.refuse("to", "An email has at most " + std::to_string(maxRecipients) + " recipients.");
  }
  if (const nlohmann::json* replyTo = body.value("reply_to"); replyTo != nullptr && !replyTo->is_null()) {
    readAddress(body, "reply_to", *replyTo);
  }
  std::string subject = body.text("subject").value_or("");
  std::optional<int64_t> sendAt;
  // A time up to 60 seconds in the past is accepted; as it is not after now, it sends at once. A
  // time 80 seconds in the past is refused.
  if (std::optional<std::string> text = body.text("send_at")) {
    sendAt = parseRfc3339(*text);
    if (!sendAt) {
      body.refuse("send_at", "Give send_at as an RFC 3339 time.");
    } else if (*sendAt < now - 60) {
      body.refuse("send_at", "The send time has passed.");
    } else if (*sendAt > now + maxScheduleAhead) {
      body.refuse("send_at", "The send time is at most 72 hours ahead.");
    }
  }
  std::string textBody = body.text("text_body").value_or("");
  std::string htmlBody = body.text("html_body").value_or("");
  std::optional<std::string> templateSubject;
  // A template stands in for the bodies; without one, text_body or html_body must be given.
  if (const nlohmann::json* tpl = body.value("template"); tpl != nullptr && !tpl->is_null()) {
    if (!tpl->is_object() || !tpl->contains("id") || !(*tpl)["id"].is_string()) {
      body.refuse("template", "Give template as an object with the text id and the object data.");
    } else {
      // Non-object data is refused below and replaced by an empty object, so the template lookup
      // still runs.
      nlohmann::json data = tpl->contains("data") && (*tpl)["data"].is_object() ? (*tpl)["data"] : nlohmann::json::object();
      if (tpl->contains("data") && !(*tpl)["data"].is_object() && !(*tpl)["data"].is_null()) {
        body.refuse("template.data", "Give template.data as an object of texts.");
      }
      auto found = service.db.query("SELECT subject FROM templates WHERE domain_id = ? AND id = ?");
      if (!found.with(domain.id, (*tpl)["id"].get<std::string>()).step()) {
        body.refuse("template.id", domain.name + " has no template " + (*tpl)["id"].get<std::string>() + ".");
      } else {
        // The template's subject, with its tags filled, is used only when no subject was given.
        templateSubject = fillTags(found.text(0), data);
      }
    }
  } else if (textBody.empty() && htmlBody.empty()) {
    body.refuse("text_body", "Give text_body, html_body or a template.");
  }
  if (subject.empty() && templateSubject) subject = *templateSubject;
  // A missing subject is refused only when nothing else was refused.
  if (subject.empty() && !body.refused()) body.refuse("subject", "Give a subject.");
  checkAttachments(body);
  nlohmann::json metadata = readStringMap(body, "metadata");
  body.finish();

  // Readiness is checked after the body, so field refusals come first. A domain that is not ready,
  // is banned or is frozen gets the same 422.
  auto ready = service.db.query("SELECT sending_ready, banned, frozen FROM domains WHERE id = ?");
  ready.with(domain.id).step();
  if (!ready.flag(0) || ready.flag(1) || ready.flag(2)) {
    throw ApiProblem{422, "domain_not_ready",
                     domain.name + " can't send yet: its DNS records aren't in place. Check them, then try again.", {}};
  }
  // The first seven characters of an RFC 3339 time are its year and month, which key the sent
  // counter.
  std::string month = rfc3339(now).substr(0, 7);
  auto [sent, allowance] = sendsThisMonth(service, month);
  // Every recipient is one copy. With 100 allowed and 98 sent, three recipients make 101 and are
  // refused.
  if (sent + static_cast<int64_t>(recipients.size()) > allowance) {
    throw overPlan("Your plan sends " + std::to_string(allowance) + " emails a month; " + std::to_string(sent) +
                   " have gone out this month.");
  }
  // Adds the copies to the month's row, or creates the row with them on the month's first send.
  service.db
      .query("INSERT INTO sent(month, copies) VALUES(?1, ?2) ON CONFLICT(month) DO UPDATE SET copies = copies + ?2")
      .with(month, static_cast<int64_t>(recipients.size()))
      .run();

  // A send_at at or before now, which the 60-second grace allows, sends at once.
  bool scheduled = sendAt && *sendAt > now;
  nlohmann::json logs = nlohmann::json::array();
  for (const nlohmann::json& recipient : recipients) {
    nlohmann::json events = nlohmann::json::array();
    if (scheduled) {
      events.push_back(logEvent(now, "scheduled", "Waiting for its send time, " + rfc3339(*sendAt) + "."));
    } else {
      events.push_back(logEvent(now, "queued", "Accepted for delivery."));
      events.push_back(logEvent(now, "delivered", "Delivered by the sandbox: no email leaves this computer."));
    }
    // Each recipient gets its own log. A scheduled one also gets a scheduled row, which
    // releaseDueSends later completes.
    std::string logId = insertSentLog(service.db, domain.id, now, subject, *from, recipient, events, metadata);
    if (scheduled) {
      service.db
          .query(
              "INSERT INTO scheduled(log_id, domain_id, recipient, sender, send_at, status, reason) "
              "VALUES(?, ?, ?, ?, ?, 'scheduled', 'Waiting for its send time.')")
          .with(logId, domain.id, recipient["email"].get<std::string>(), (*from)["email"].get<std::string>(),
                *sendAt)
          .run();
    }
    logs.push_back({{"recipient", recipient["email"]}, {"log_id", logId}});
  }
  nlohmann::json answer = {{"logs", logs},
                           {"status", scheduled ? "scheduled" : "queued"},
                           {"send_at", scheduled ? nlohmann::json(rfc3339(*sendAt)) : nlohmann::json(nullptr)}};
  // Only a successful 202 reaches here, so a refused request leaves no key behind and can be
  // retried with the same key.
  if (!call.idempotencyKey.empty()) {
    service.db.query("INSERT INTO idempotency(key, request, status, answer, created_at) VALUES(?, ?, 202, ?, ?)")
        .with(call.idempotencyKey, request, answer.dump(), now)
        .run();
  }
  return {202, answer};
}

}  // namespace quorvel::sandbox
