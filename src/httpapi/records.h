// The records that API answers decode into for text output. A missing or null key leaves a field empty; keys
// no field names are ignored; a value of the wrong JSON type fails the whole decode.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "httpapi/problem.h"
#include "rawjson/rawjson.h"

namespace quorvel::httpapi {

struct PlanLimits {
  int64_t Domains = 0;           // domains
  int64_t AliasesPerDomain = 0;  // aliases_per_domain
  int64_t RulesPerDomain = 0;    // rules_per_domain
  int64_t ForwardsAMonth = 0;    // forwards_a_month
  int64_t SendsAMonth = 0;       // sends_a_month
  int64_t LogDays = 0;           // log_days
};

struct AccountPlan {
  std::string Title;  // title
  std::string Cycle;  // cycle
  PlanLimits Limits;  // limits
};

struct AccountSubscription {
  std::string RenewsAt;  // renews_at
  std::string EndsAt;    // ends_at
};

struct Account {
  std::string Email;                 // email
  AccountPlan Plan;                  // plan
  AccountSubscription Subscription;  // subscription
};

struct SignInLink {
  std::string URL;        // url
  std::string ExpiresAt;  // expires_at
};

struct Domain {
  std::string Name;  // domain
  bool ReceivingReady = false;
  bool SendingReady = false;
  bool Banned = false;
  bool Frozen = false;
  std::string NoticesTo;
  bool AllowBackupMX = false;
  std::string BrandedDNS;
  std::string RemovalAt;
  std::string CreatedAt;
};

struct DNSRecord {
  std::string Selector;
  std::string Type;
  std::string Host;
  std::vector<std::string> Required;
  std::vector<std::string> Current;
  bool Passing = false;
  std::string Problem;
};

struct DNSCheck {
  bool ReceivingReady = false;
  std::string LookupError;
  std::string DNSHost;
  std::string DNSHostGuide;
  DNSRecord MX;
  DNSRecord SPF;
  std::vector<DNSRecord> DKIM;
  DNSRecord DMARC;
};

struct Destination {
  std::string Type;     // "email" or "webhook"
  std::string Address;  // address
};

struct Alias {
  int64_t ID = 0;
  std::string Alias;
  std::vector<Destination> Destinations;
  bool Enabled = false;
  std::string PausedHandling;
  bool ImportantOnly = false;
  bool ReplyFromAlias = false;
};

struct Rule {
  std::string ID;
  std::string Type;
  int64_t Position = 0;
  bool Active = false;
  bool Frozen = false;
  std::map<std::string, std::string> Config;
  std::string Action;
  std::vector<Destination> Destinations;
};

struct Credential {
  int64_t ID = 0;
  std::string Username;
  std::string CreatedAt;
  int64_t SentThisMonth = 0;
  std::vector<std::string> SendsAs;
  std::string ExpiresAt;
};

struct SMTPSettings {
  std::string Host;
  int64_t Port = 0;
  std::string Security;
  std::string Login;
};

struct LogAddress {
  std::string Name;
  std::string Email;
};

struct LogEvent {
  std::string CreatedAt;
  std::string Status;
  std::string Message;
  std::string RemoteHost;
};

struct SenderCheck {
  std::string Method;
  std::string Result;
  std::string Domain;
};

struct StoredMessage {
  std::string Link;
  std::string LinkExpiresAt;
};

struct LogEntry {
  std::string ID;
  std::string CreatedAt;
  std::string Subject;
  LogAddress Sender;
  LogAddress Recipient;
  std::optional<LogAddress> Destination;
  std::string MessageID;
  std::string Kind;
  std::optional<::quorvel::httpapi::StoredMessage> StoredMessage;
  std::vector<SenderCheck> Authentication;
  std::vector<LogEvent> Events;
};

struct QueuedLog {
  std::string Recipient;
  std::string LogID;
};

struct QueuedEmail {
  std::vector<QueuedLog> Logs;
  std::string Status;
  std::string SendAt;
};

struct Template {
  std::string ID;
  std::string Label;
  std::string Subject;
  std::string UpdatedAt;
};

struct ScheduledSend {
  std::string LogID;
  std::string Domain;
  std::string Recipient;
  std::string Sender;
  std::string SendAt;
  std::string Status;
  std::string Reason;
};

// Answers that wrap one record under one key.
struct AccountAnswer { Account account; };
struct DomainAnswer { Domain domain; };
struct DNSCheckAnswer { DNSCheck dns_check; };
struct CountAnswer { int64_t total = 0; };
struct RuleAnswer { Rule rule; };
struct SMTPSettingsAnswer { std::optional<SMTPSettings> smtp_settings; };
struct LogEntriesAnswer { std::vector<LogEntry> data; };

// Decoders: json into the record. Each fails with the reader's own message (invalid JSON, or a value of the
// wrong type, naming the key), never throws.
#define QUORVEL_RECORD_DECODER(T) [[nodiscard]] Result<void> decodeInto(std::string_view json, T& out);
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

// As decodeInto, for an item of a list page that splitting the page found valid: an item written as nearly every
// one is (see readPlainAlias) is read without checking its JSON again. Fails with the same messages.
[[nodiscard]] Result<void> decodeListItem(const rawjson::ItemView& item, Alias& out);

}  // namespace quorvel::httpapi
