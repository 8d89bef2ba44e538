// Decoding of API answers into records, straight from the answer's bytes. Small generic readers (text, whole
// number, true/false, list, optional, map, record) do the work; each record only lists its keys. An object is read
// as its list of members first, which checks the whole of it, so that invalid JSON anywhere fails the decode
// before any value is taken; its fields are then read in the record's order, the last of repeated keys counting.
// A value of the wrong type stops the decode with a message naming the key by its full path, as
// "plan.limits.domains" or "dkim[1].host".
#include "httpapi/records.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "base/quote.h"
#include "httpapi/plain_alias.h"
#include "rawjson/pull_reader.h"
#include "rawjson/rawjson.h"

namespace quorvel::httpapi {
namespace {

using rawjson::Member;
using rawjson::PullReader;
using rawjson::ValueKind;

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

std::string kindOf(const char* value) {
  switch (PullReader::kind(value)) {
    case ValueKind::object: return "an object";
    case ValueKind::array: return "a list";
    case ValueKind::string: return "a text";
    case ValueKind::boolean: return "a true/false value";
    case ValueKind::null: return "null";
    default: return "a number";
  }
}

[[noreturn]] void wrongKind(const char* value, const KeyPath& path, std::string_view wanted) {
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

// The readers: each reads the value at `at` into out and returns the position after it. out ends up exactly as
// if it had been empty before (a null value empties it), so that a record read before lends its storage to the
// next one: strings and lists keep their room.
const char* read(PullReader& r, const char* at, const KeyPath& path, std::string& out);
const char* read(PullReader& r, const char* at, const KeyPath& path, int64_t& out);
const char* read(PullReader& r, const char* at, const KeyPath& path, bool& out);
const char* read(PullReader& r, const char* at, const KeyPath& path, std::map<std::string, std::string>& out);
template <class T>
const char* read(PullReader& r, const char* at, const KeyPath& path, std::vector<T>& out);
template <class T>
const char* read(PullReader& r, const char* at, const KeyPath& path, std::optional<T>& out);
template <Record R>
const char* read(PullReader& r, const char* at, const KeyPath& path, R& out);

// The member lists of the objects being read, one per nesting level, kept from one decode to the next so that
// reading an object allocates nothing once the lists have grown.
class MemberLists {
 public:
  std::vector<Member>& take() {
    if (used_ == lists_.size()) lists_.emplace_back();
    return lists_[used_++];
  }
  void give() { --used_; }

 private:
  std::deque<std::vector<Member>> lists_;  // a deque: taking a new level moves none of the lists in use
  std::size_t used_ = 0;
};

#if defined(_WIN32)
// MinGW-w64's runtime now and then crashed running thread_local destructors as threads ended (seen under Wine):
// there the outermost object being read owns the lists, and the thread keeps only a pointer to them.
thread_local MemberLists* memberListsInUse = nullptr;

// One object's member list for as long as it is read.
class ObjectMembers {
 public:
  ObjectMembers()
      : owned_(memberListsInUse == nullptr ? std::make_unique<MemberLists>() : nullptr),
        lists_(owned_ ? *owned_ : *memberListsInUse),
        list(lists_.take()) {
    memberListsInUse = &lists_;
  }
  ~ObjectMembers() {
    lists_.give();
    if (owned_) memberListsInUse = nullptr;
  }
  ObjectMembers(const ObjectMembers&) = delete;
  ObjectMembers& operator=(const ObjectMembers&) = delete;

 private:
  std::unique_ptr<MemberLists> owned_;
  MemberLists& lists_;

 public:
  std::vector<Member>& list;
};
#else
thread_local MemberLists memberLists;

// One object's member list for as long as it is read.
class ObjectMembers {
 public:
  ObjectMembers() : list(memberLists.take()) {}
  ~ObjectMembers() { memberLists.give(); }
  ObjectMembers(const ObjectMembers&) = delete;
  ObjectMembers& operator=(const ObjectMembers&) = delete;

  std::vector<Member>& list;
};
#endif

// Empties a field as a new record has it: every field of a record starts empty, zero or false.
template <class T>
void resetValue(T& value) {
  if constexpr (requires { value.clear(); }) {
    value.clear();
  } else {
    value = T{};
  }
}

// The keys of one object, read into fields; absent keys empty their fields, keys not asked for are ignored.
class Fields {
 public:
  Fields(PullReader& reader, const std::vector<Member>& members, const KeyPath* path)
      : reader_(reader), members_(members), path_(path) {}

  template <class T>
  Fields& operator()(std::string_view key, T& out) {
    for (auto m = members_.rbegin(); m != members_.rend(); ++m) {
      if (m->key() == key) {
        read(reader_, m->value, KeyPath{path_, key}, out);
        return *this;
      }
    }
    resetValue(out);
    return *this;
  }

 private:
  PullReader& reader_;
  const std::vector<Member>& members_;
  const KeyPath* path_;
};

bool isNull(const char* at) { return PullReader::kind(at) == ValueKind::null; }

// A null value empties out.
template <class T>
const char* readNull(const char* at, T& out) {
  resetValue(out);
  return PullReader::afterLiteral(at);
}

const char* read(PullReader& r, const char* at, const KeyPath& path, std::string& out) {
  if (isNull(at)) return readNull(at, out);
  if (PullReader::kind(at) != ValueKind::string) wrongKind(at, path, "a text");
  return r.string(at, out);
}

// Only an integer JSON number within int64 is a whole number: 3.5, 2.0, 1e3 and 2^63 are not.
const char* read(PullReader& r, const char* at, const KeyPath& path, int64_t& out) {
  if (isNull(at)) return readNull(at, out);
  if (PullReader::kind(at) != ValueKind::number) wrongKind(at, path, "a whole number");
  const std::string_view spelling = r.number(at);
  const char* end = spelling.data() + spelling.size();
  if (spelling.find_first_of(".eE") == std::string_view::npos) {
    if (std::from_chars(spelling.data(), end, out).ec != std::errc()) {
      cannotRead(path, "the number is out of the range of a whole number");
    }
    return end;
  }
  const double number = std::strtod(std::string(spelling).c_str(), nullptr);
  // Every double of 2^63 or more is whole, so the range is checked first and the cast below is defined.
  if (std::fabs(number) >= 0x1p63) cannotRead(path, "the number is out of the range of a whole number");
  if (number != static_cast<double>(static_cast<int64_t>(number))) {
    cannotRead(path, "a number with a fraction is not a whole number");
  }
  cannotRead(path, "a number written with a decimal point or an exponent is not a whole number");
}

const char* read(PullReader&, const char* at, const KeyPath& path, bool& out) {
  if (isNull(at)) return readNull(at, out);
  if (PullReader::kind(at) != ValueKind::boolean) wrongKind(at, path, "a true/false value");
  out = *at == 't';
  return PullReader::afterLiteral(at);
}

// The members of the object at `at`, whose JSON the enclosing object's reading has checked; the position after it.
const char* listMembers(PullReader& r, const char* at, std::vector<Member>& members) {
  return r.checkedMembers(at, members);
}

// Keys in their sorted order, the last of repeated keys counting.
const char* read(PullReader& r, const char* at, const KeyPath& path, std::map<std::string, std::string>& out) {
  if (isNull(at)) return readNull(at, out);
  if (PullReader::kind(at) != ValueKind::object) wrongKind(at, path, "an object");
  out.clear();
  ObjectMembers members;
  const char* after = listMembers(r, at, members.list);
  std::map<std::string, const char*> values;
  for (const Member& member : members.list) values[std::string(member.key())] = member.value;
  for (const auto& [key, value] : values) read(r, value, KeyPath{&path, key}, out[key]);
  return after;
}

// The elements already in out are read over, so that their storage is used again; the ones left over go.
template <class T>
const char* read(PullReader& r, const char* at, const KeyPath& path, std::vector<T>& out) {
  if (isNull(at)) return readNull(at, out);
  if (PullReader::kind(at) != ValueKind::array) wrongKind(at, path, "a list");
  std::size_t count = 0;
  const char* after = nullptr;
  for (const char* element = r.firstElement(at, after); element != nullptr; element = r.nextElement(element, after)) {
    const KeyPath elementPath{&path, {}, count};
    if (count == out.size()) out.emplace_back();
    element = read(r, element, elementPath, out[count++]);
  }
  out.resize(count);
  return after;
}

// Absent and null stay std::nullopt; any other value, even {}, is present.
template <class T>
const char* read(PullReader& r, const char* at, const KeyPath& path, std::optional<T>& out) {
  if (isNull(at)) return readNull(at, out);
  if (!out) out.emplace();
  return read(r, at, path, *out);
}

template <Record R>
const char* read(PullReader& r, const char* at, const KeyPath& path, R& out) {
  if (isNull(at)) return readNull(at, out);
  if (PullReader::kind(at) != ValueKind::object) wrongKind(at, path, "an object");
  ObjectMembers members;
  const char* after = listMembers(r, at, members.list);
  Fields fields(r, members.list, &path);
  listFields(fields, out);
  return after;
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

// The message for text that is not JSON, from the one reader that words it as the rest of the program does.
std::string invalidJSONMessage(std::string_view text, const PullReader& reader) {
  if (auto valid = rawjson::validate(text); !valid) return valid.error().message();
  return reader.message();  // not reached: what the pull reader refuses, validation refuses too
}

// The failure of an answer holding a number too large for a double: it stops the reading where it stands, as the
// service's other clients stop.
Error numberOverflow(std::string_view number) {
  const auto [kept, cut] = cutForMessage(number);
  return Error("number overflow parsing '" + std::string(kept) + "'" + (cut ? "..." : ""));
}

// Reads the record's fields from the members of the answer's object into record, which may hold an earlier one.
template <Record R>
[[nodiscard]] Result<void> readFields(PullReader& reader, const std::vector<Member>& members, R& record) {
  try {
    Fields fields(reader, members, nullptr);
    listFields(fields, record);
  } catch (const WrongValue& wrong) {
    return fail(wrong.message);
  }
  return {};
}

// As readFields; out changes only when the whole record was read.
template <Record R>
[[nodiscard]] Result<void> readRecord(PullReader& reader, const std::vector<Member>& members, R& out) {
  R record;
  if (auto read = readFields(reader, members, record); !read) return read;
  out = std::move(record);
  return {};
}

// Decodes into a fresh record, so that out changes only when the whole answer was read. A text that is not JSON
// fails before anything is read; a null answer reads as if every key were missing.
template <Record R>
[[nodiscard]] Result<void> decode(std::string_view text, R& out) {
  PullReader reader(text);
  const char* top = reader.start();
  if (top == reader.end() || *top != '{') {
    if (!rawjson::validate(std::string_view(top, reader.end()))) return fail(invalidJSONMessage(text, reader));
    if (isNull(top)) return {};
    return fail("the answer holds " + kindOf(top) + ", not an object");
  }
  ObjectMembers members;
  const char* after = reader.members(top, members.list);
  if (std::string_view number = reader.numberTooLarge(); !number.empty()) return fail(numberOverflow(number));
  if (after == nullptr || !reader.onlySpaceFrom(after)) return fail(invalidJSONMessage(text, reader));
  return readRecord(reader, members.list, out);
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

Result<void> decodeListItem(const rawjson::ItemView& item, Alias& out) {
  if (readPlainAlias(item.text, out)) return {};
  return decode(item.text, out);
}

}  // namespace quorvel::httpapi
