// Decoding of API answers into records. Small generic readers (text, whole number, true/false, list, optional,
// map, record) do the work; each record only lists its keys. A value of the wrong type stops the decode with a
// message naming the key by its full path, as "plan.limits.domains" or "dkim[1].host".
#include "httpapi/records.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_message.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "rawjson/rawjson.h"

namespace quorvel::httpapi {
namespace {

using json = nlohmann::json;

// Where a value sits in the answer; spelled out only when a message needs it.
struct KeyPath {
  const KeyPath* parent = nullptr;
  std::string_view key;  // empty for a list element
  size_t index = 0;

  std::string text() const {
    std::string out = parent != nullptr ? parent->text() : std::string();
    if (key.empty()) return out + "[" + std::to_string(index) + "]";
    return out.empty() ? std::string(key) : out + "." + std::string(key);
  }
};

// The decode's failure; thrown and caught inside this file only.
struct WrongValue {
  std::string message;
};

std::string kindOf(const json& value) {
  switch (value.type()) {
    case json::value_t::object: return "an object";
    case json::value_t::array: return "a list";
    case json::value_t::string: return "a text";
    case json::value_t::boolean: return "a true/false value";
    case json::value_t::null: return "null";
    default: return "a number";
  }
}

[[noreturn]] void wrongKind(const json& value, const KeyPath& path, std::string_view wanted) {
  throw WrongValue{"key " + quote(path.text()) + " holds " + kindOf(value) + ", not " + std::string(wanted)};
}

[[noreturn]] void cannotRead(const KeyPath& path, std::string_view reason) {
  throw WrongValue{"cannot read key " + quote(path.text()) + ": " + std::string(reason)};
}

class Fields;

// Every record lists its keys here, in the order of its fields.
void listFields(Fields& f, PlanLimits& r);
void listFields(Fields& f, AccountPlan& r);
void listFields(Fields& f, AccountSubscription& r);
void listFields(Fields& f, Account& r);
void listFields(Fields& f, SignInLink& r);
void listFields(Fields& f, Domain& r);
void listFields(Fields& f, DNSRecord& r);
void listFields(Fields& f, DNSCheck& r);
void listFields(Fields& f, Destination& r);
void listFields(Fields& f, Alias& r);
void listFields(Fields& f, Rule& r);
void listFields(Fields& f, Credential& r);
void listFields(Fields& f, SMTPSettings& r);
void listFields(Fields& f, LogAddress& r);
void listFields(Fields& f, LogEvent& r);
void listFields(Fields& f, SenderCheck& r);
void listFields(Fields& f, StoredMessage& r);
void listFields(Fields& f, LogEntry& r);
void listFields(Fields& f, QueuedLog& r);
void listFields(Fields& f, QueuedEmail& r);
void listFields(Fields& f, Template& r);
void listFields(Fields& f, ScheduledSend& r);
void listFields(Fields& f, FieldError& r);
void listFields(Fields& f, Problem& r);
void listFields(Fields& f, AccountAnswer& r);
void listFields(Fields& f, DomainAnswer& r);
void listFields(Fields& f, DNSCheckAnswer& r);
void listFields(Fields& f, CountAnswer& r);
void listFields(Fields& f, RuleAnswer& r);
void listFields(Fields& f, SMTPSettingsAnswer& r);
void listFields(Fields& f, LogEntriesAnswer& r);

template <class R>
concept Record = requires(Fields& f, R& r) { listFields(f, r); };

// The readers. A null value leaves out as it is.
void read(const json& value, const KeyPath& path, std::string& out);
void read(const json& value, const KeyPath& path, int64_t& out);
void read(const json& value, const KeyPath& path, bool& out);
void read(const json& value, const KeyPath& path, std::map<std::string, std::string>& out);
template <class T>
void read(const json& value, const KeyPath& path, std::vector<T>& out);
template <class T>
void read(const json& value, const KeyPath& path, std::optional<T>& out);
template <Record R>
void read(const json& value, const KeyPath& path, R& out);

// The keys of one JSON object, read into fields; absent keys are skipped, keys not asked for ignored.
class Fields {
 public:
  Fields(const json& object, const KeyPath* path) : object_(object), path_(path) {}

  template <class T>
  Fields& operator()(std::string_view key, T& out) {
    auto found = object_.find(key);
    if (found != object_.end()) read(*found, KeyPath{path_, key}, out);
    return *this;
  }

 private:
  const json& object_;
  const KeyPath* path_;
};

void read(const json& value, const KeyPath& path, std::string& out) {
  if (value.is_null()) return;
  if (!value.is_string()) wrongKind(value, path, "a text");
  out = value.get_ref<const std::string&>();
}

// Only an integer JSON number within int64 is a whole number: 3.5, 2.0, 1e3 and 2^63 are not.
void read(const json& value, const KeyPath& path, int64_t& out) {
  if (value.is_null()) return;
  if (value.is_number_unsigned()) {
    auto number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      cannotRead(path, "the number is out of the range of a whole number");
    }
    out = static_cast<int64_t>(number);
  } else if (value.is_number_integer()) {
    out = value.get<int64_t>();
  } else if (value.is_number_float()) {
    double number = value.get<double>();
    if (number != std::trunc(number)) cannotRead(path, "a number with a fraction is not a whole number");
    if (std::fabs(number) >= 0x1p63) cannotRead(path, "the number is out of the range of a whole number");
    cannotRead(path, "a number written with a decimal point or an exponent is not a whole number");
  } else {
    wrongKind(value, path, "a whole number");
  }
}

void read(const json& value, const KeyPath& path, bool& out) {
  if (value.is_null()) return;
  if (!value.is_boolean()) wrongKind(value, path, "a true/false value");
  out = value.get<bool>();
}

void read(const json& value, const KeyPath& path, std::map<std::string, std::string>& out) {
  if (value.is_null()) return;
  if (!value.is_object()) wrongKind(value, path, "an object");
  for (const auto& [key, item] : value.items()) read(item, KeyPath{&path, key}, out[key]);
}

template <class T>
void read(const json& value, const KeyPath& path, std::vector<T>& out) {
  if (value.is_null()) return;
  if (!value.is_array()) wrongKind(value, path, "a list");
  out.clear();
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) read(value[i], KeyPath{&path, {}, i}, out.emplace_back());
}

// Absent and null stay std::nullopt; any other value, even {}, is present.
template <class T>
void read(const json& value, const KeyPath& path, std::optional<T>& out) {
  if (value.is_null()) return;
  read(value, path, out.emplace());
}

template <Record R>
void read(const json& value, const KeyPath& path, R& out) {
  if (value.is_null()) return;
  if (!value.is_object()) wrongKind(value, path, "an object");
  Fields fields(value, &path);
  listFields(fields, out);
}

void listFields(Fields& f, PlanLimits& r) {
  f("domains", r.Domains)("aliases_per_domain", r.AliasesPerDomain)("rules_per_domain", r.RulesPerDomain)(
      "forwards_a_month", r.ForwardsAMonth)("sends_a_month", r.SendsAMonth)("log_days", r.LogDays);
}
void listFields(Fields& f, AccountPlan& r) { f("title", r.Title)("cycle", r.Cycle)("limits", r.Limits); }
void listFields(Fields& f, AccountSubscription& r) { f("renews_at", r.RenewsAt)("ends_at", r.EndsAt); }
void listFields(Fields& f, Account& r) { f("email", r.Email)("plan", r.Plan)("subscription", r.Subscription); }
void listFields(Fields& f, SignInLink& r) { f("url", r.URL)("expires_at", r.ExpiresAt); }
void listFields(Fields& f, Domain& r) {
  f("domain", r.Name)("receiving_ready", r.ReceivingReady)("sending_ready", r.SendingReady)("banned", r.Banned)(
      "frozen", r.Frozen)("notices_to", r.NoticesTo)("allow_backup_mx", r.AllowBackupMX)("branded_dns", r.BrandedDNS)(
      "removal_at", r.RemovalAt)("created_at", r.CreatedAt);
}
void listFields(Fields& f, DNSRecord& r) {
  f("selector", r.Selector)("type", r.Type)("host", r.Host)("required", r.Required)("current", r.Current)(
      "passing", r.Passing)("problem", r.Problem);
}
void listFields(Fields& f, DNSCheck& r) {
  f("receiving_ready", r.ReceivingReady)("lookup_error", r.LookupError)("dns_host", r.DNSHost)(
      "dns_host_guide", r.DNSHostGuide)("mx", r.MX)("spf", r.SPF)("dkim", r.DKIM)("dmarc", r.DMARC);
}
void listFields(Fields& f, Destination& r) { f("type", r.Type)("address", r.Address); }
void listFields(Fields& f, Alias& r) {
  f("id", r.ID)("alias", r.Alias)("destinations", r.Destinations)("enabled", r.Enabled)(
      "paused_handling", r.PausedHandling)("important_only", r.ImportantOnly)("reply_from_alias", r.ReplyFromAlias);
}
void listFields(Fields& f, Rule& r) {
  f("id", r.ID)("type", r.Type)("position", r.Position)("active", r.Active)("frozen", r.Frozen)("config", r.Config)(
      "action", r.Action)("destinations", r.Destinations);
}
void listFields(Fields& f, Credential& r) {
  f("id", r.ID)("username", r.Username)("created_at", r.CreatedAt)("sent_this_month", r.SentThisMonth)(
      "sends_as", r.SendsAs)("expires_at", r.ExpiresAt);
}
void listFields(Fields& f, SMTPSettings& r) {
  f("host", r.Host)("port", r.Port)("security", r.Security)("login", r.Login);
}
void listFields(Fields& f, LogAddress& r) { f("name", r.Name)("email", r.Email); }
void listFields(Fields& f, LogEvent& r) {
  f("created_at", r.CreatedAt)("status", r.Status)("message", r.Message)("remote_host", r.RemoteHost);
}
void listFields(Fields& f, SenderCheck& r) { f("method", r.Method)("result", r.Result)("domain", r.Domain); }
void listFields(Fields& f, StoredMessage& r) { f("link", r.Link)("link_expires_at", r.LinkExpiresAt); }
void listFields(Fields& f, LogEntry& r) {
  f("id", r.ID)("created_at", r.CreatedAt)("subject", r.Subject)("sender", r.Sender)("recipient", r.Recipient)(
      "destination", r.Destination)("message_id", r.MessageID)("kind", r.Kind)("stored_message", r.StoredMessage)(
      "authentication", r.Authentication)("events", r.Events);
}
void listFields(Fields& f, QueuedLog& r) { f("recipient", r.Recipient)("log_id", r.LogID); }
void listFields(Fields& f, QueuedEmail& r) { f("logs", r.Logs)("status", r.Status)("send_at", r.SendAt); }
void listFields(Fields& f, Template& r) {
  f("id", r.ID)("label", r.Label)("subject", r.Subject)("updated_at", r.UpdatedAt);
}
void listFields(Fields& f, ScheduledSend& r) {
  f("log_id", r.LogID)("domain", r.Domain)("recipient", r.Recipient)("sender", r.Sender)("send_at", r.SendAt)(
      "status", r.Status)("reason", r.Reason);
}
void listFields(Fields& f, FieldError& r) { f("field", r.Field)("detail", r.Detail); }
void listFields(Fields& f, Problem& r) {
  f("status", r.Status)("code", r.Code)("detail", r.Detail)("errors", r.Errors);
}
void listFields(Fields& f, AccountAnswer& r) { f("account", r.account); }
void listFields(Fields& f, DomainAnswer& r) { f("domain", r.domain); }
void listFields(Fields& f, DNSCheckAnswer& r) { f("dns_check", r.dns_check); }
void listFields(Fields& f, CountAnswer& r) { f("total", r.total); }
void listFields(Fields& f, RuleAnswer& r) { f("rule", r.rule); }
void listFields(Fields& f, SMTPSettingsAnswer& r) { f("smtp_settings", r.smtp_settings); }
void listFields(Fields& f, LogEntriesAnswer& r) { f("data", r.data); }

// The message for text that is not JSON: the raw JSON reader's, which words it as the rest of the program
// does, else the parser's own.
std::string invalidJSONMessage(std::string_view text, const json::parse_error& error) {
  if (auto valid = rawjson::validate(text); !valid) return valid.error().message();
  return jsonErrorMessage(error);
}

// text with each byte that is not part of valid UTF-8 replaced by U+FFFD, as texts are read elsewhere.
std::string withValidUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    utf8::Decoded decoded = utf8::decodeFirst(text);
    out += decoded.valid ? text.substr(0, decoded.width) : "\xEF\xBF\xBD";
    text.remove_prefix(decoded.width);
  }
  return out;
}

[[nodiscard]] Result<json> parse(std::string_view text) {
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::parse_error& error) {
    // The parser refuses invalid UTF-8 inside strings, which the raw reader lets through: read such an answer
    // with the bad bytes replaced rather than fail it.
    if (!rawjson::validate(text)) return fail(invalidJSONMessage(text, error));
    try {
      return json::parse(withValidUTF8(text));
    } catch (const json::exception&) {
      return fail(invalidJSONMessage(text, error));
    }
  } catch (const json::exception& error) {
    return fail(jsonErrorMessage(error));
  }
}

// Decodes into a fresh record, so that out changes only when the whole answer was read.
template <Record R>
[[nodiscard]] Result<void> decode(std::string_view text, R& out) {
  auto parsed = parse(text);
  if (!parsed) return fail(parsed.error());
  const json& value = *parsed;
  if (value.is_null()) return {};  // as if every key were missing
  if (!value.is_object()) return fail("the answer holds " + kindOf(value) + ", not an object");
  R record;
  try {
    Fields fields(value, nullptr);
    listFields(fields, record);
  } catch (const WrongValue& wrong) {
    return fail(wrong.message);
  }
  out = std::move(record);
  return {};
}

}  // namespace

#define QUORVEL_RECORD_DECODER(T) \
  Result<void> decodeInto(std::string_view json, T& out) { return decode(json, out); }
QUORVEL_RECORD_DECODER(Account)
QUORVEL_RECORD_DECODER(SignInLink)
QUORVEL_RECORD_DECODER(Domain)
QUORVEL_RECORD_DECODER(DNSCheck)
QUORVEL_RECORD_DECODER(DNSRecord)
QUORVEL_RECORD_DECODER(Alias)
QUORVEL_RECORD_DECODER(Destination)
QUORVEL_RECORD_DECODER(Rule)
QUORVEL_RECORD_DECODER(Credential)
QUORVEL_RECORD_DECODER(SMTPSettings)
QUORVEL_RECORD_DECODER(LogEntry)
QUORVEL_RECORD_DECODER(QueuedEmail)
QUORVEL_RECORD_DECODER(Template)
QUORVEL_RECORD_DECODER(ScheduledSend)
QUORVEL_RECORD_DECODER(Problem)
QUORVEL_RECORD_DECODER(AccountAnswer)
QUORVEL_RECORD_DECODER(DomainAnswer)
QUORVEL_RECORD_DECODER(DNSCheckAnswer)
QUORVEL_RECORD_DECODER(CountAnswer)
QUORVEL_RECORD_DECODER(RuleAnswer)
QUORVEL_RECORD_DECODER(SMTPSettingsAnswer)
QUORVEL_RECORD_DECODER(LogEntriesAnswer)
#undef QUORVEL_RECORD_DECODER

}  // namespace quorvel::httpapi
