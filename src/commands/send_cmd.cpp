// quorvel send: one email from the flags, every local check before the session opens.
#include <fmt/format.h>

#include "commands/builders.h"
#include "commands/common.h"
#include "commands/send.h"
#include "textout/textout.h"

namespace quorvel::commands {

namespace {

// Holds the raw flag values. The flag definitions in newSendCmd write straight into these fields
// through pointers.
struct SendOptions {
  std::string from, replyTo, subject, text, textFile, htmlFile, templateID, sendAt;
  std::vector<std::string> to, cc, bcc, data, attach, meta;
};

// The sending domain and the request body, encoded.
struct EncodedRequest {
  std::string domain;
  std::string body;
};

// The email and its body from the flags: files read, values and addresses checked. Nothing is sent yet.
Result<EncodedRequest> buildRequest(const cli::Command& cmd, const SendOptions& opts) {
  // Only the plain flags go in here. The HTML body comes only from a file, and Data waits for
  // --template.
  outgoingEmail email{.From = opts.from,
                      .ReplyTo = opts.replyTo,
                      .Subject = opts.subject,
                      .Text = opts.text,
                      .Template = opts.templateID,
                      .To = opts.to,
                      .Cc = opts.cc,
                      .Bcc = opts.bcc,
                      .SendAt = opts.sendAt};
  // The file's content replaces opts.text, and markExclusive keeps --text and --text-file from
  // both being given.
  if (cmd.changed("text-file")) {
    auto text = readFile(opts.textFile);
    if (!text) return fail(text.error());
    email.Text = std::move(*text);
  }
  if (cmd.changed("html-file")) {
    auto html = readFile(opts.htmlFile);
    if (!html) return fail(html.error());
    email.HTML = std::move(*html);
  }
  // Without a template, --data means nothing and is not looked at.
  if (cmd.changed("template")) {
    // A bad --data entry fails before any address is checked.
    auto data = parseKeyValues("--data", opts.data);
    if (!data) return fail(data.error());
    email.Data = std::move(*data);
  }
  // Addresses and the send time are checked before any attachment is opened, so a bad address is
  // reported without reading files.
  auto request = email.requestBody();
  if (!request) return fail(request.error());
  // The attachments are read before --meta is looked at, so that an unreadable file is the error named first.
  auto meta = parseKeyValues("--meta", opts.meta);
  // Metadata goes in before encoding so that it lands in the encoded text; an empty or failed
  // parse adds nothing.
  if (meta && !meta->empty()) request->body["metadata"] = *meta;
  // Attachment files are read and encoded into the body here; without attachments the body is just
  // encoded.
  auto body = encodeWithAttachments(std::move(request->body), opts.attach);
  if (!body) return fail(body.error());
  if (!meta) return fail(meta.error());
  return EncodedRequest{std::move(request->domain), std::move(*body)};
}

Result<void> runSend(cli::Command& cmd, const SendOptions& opts) {
  auto request = buildRequest(cmd, opts);
  if (!request) return fail(request.error());
  // The session opens only after every local check, so flag and file mistakes show even without a
  // saved key.
  auto session = openSession();
  if (!session) return fail(session.error());
  // Queued under a new idempotency key, which the session's retries of this request reuse.
  auto answer = queueEncodedEmail(*session, request->domain, request->body);
  if (!answer) return fail(answer.error());
  std::ostream& out = *cmd.io().out;
  if (textout::jsonOutput) return printRaw(out, *answer);
  auto queued = decode<httpapi::QueuedEmail>(*answer);
  if (!queued) return fail(queued.error());
  // With 3 log entries the line reads "scheduled for 3 recipients at" the send time; any other
  // status gives "queued for 3 recipients".
  if (queued->Status == "scheduled") {
    textout::OK(out, fmt::format("scheduled for {} recipients at {}", queued->Logs.size(),
                                 formatTime(queued->SendAt, TimeForm::dateMinuteZone)));
  } else {
    textout::OK(out, fmt::format("queued for {} recipients", queued->Logs.size()));
  }
  // One row per log entry, in the answer's order. These are the log ids that quorvel scheduled
  // cancel takes.
  auto grid = textout::Columns(out, {"RECIPIENT", "LOG ID"});
  for (const auto& log : queued->Logs) grid.Row({log.Recipient, log.LogID});
  grid.Flush();
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newSendCmd() {
  // Shared so that the action lambda and the command's options both keep the values alive as long
  // as the command, since the flags hold raw pointers into them.
  auto opts = std::make_shared<SendOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "send";
  cmd->longHelp =
      "Send an email from an address on one of your domains. Sending is part of paid plans.\n"
      "\n"
      "Write an address as ana@example.com or \"Ana Lima <ana@example.com>\". Give the email a body with --text,\n"
      "--text-file and --html-file, or give a template's id and fill its tags with --data. When the CLI retries a "
      "request, it\n"
      "sends the same idempotency key, so the email still goes out once.\n"
      "\n"
      "With --send-at, the email goes out at that time instead, up to 72 hours ahead. Until then, quorvel scheduled "
      "show\n"
      "lists it and quorvel scheduled cancel stops it.";
  cmd->example =
      "  quorvel send --from \"Ana Lima <ana@example.com>\" --to guest@example.net \\\n"
      "    --subject \"Your table for Friday\" --text \"See you at 8.\" --attach menu.pdf\n"
      "  quorvel send --from orders@example.org --to guest@example.net --template tpl_7k2m9q4r8t1v3w5x \\\n"
      "    --data order=1182\n"
      "  quorvel send --from ana@example.com --to guest@example.net --subject \"Reminder\" --text \"Table at 8.\" \\\n"
      "    --send-at \"2026-11-04 09:00\"";
  // The command takes no positional arguments; everything comes from flags.
  cmd->args = cli::noArgs();
  cmd->text("from", 0, "", "the address to send from, on one of your domains", &opts->from);
  cmd->textList("to", 0, "a recipient; repeat for multiple", &opts->to);
  cmd->textList("cc", 0, "a recipient shown in Cc; repeat for multiple", &opts->cc);
  cmd->textList("bcc", 0, "a recipient the headers don't show; repeat for multiple", &opts->bcc);
  cmd->text("reply-to", 0, "", "where replies go, when not to --from", &opts->replyTo);
  cmd->text("subject", 0, "", "the subject; a template can supply it", &opts->subject);
  cmd->text("text", 0, "", "the plain-text body", &opts->text);
  cmd->text("text-file", 0, "", "read the plain-text body from this file", &opts->textFile).takesFileName();
  cmd->text("html-file", 0, "", "read the HTML body from this file", &opts->htmlFile).takesFileName();
  cmd->text("template", 0, "", "send with the template that has this id; quorvel templates show lists them",
            &opts->templateID);
  cmd->textList("data", 0, "a template value as key=value; repeat for multiple", &opts->data);
  cmd->textList("attach", 0, "attach this file; repeat for multiple", &opts->attach).takesFileName();
  cmd->textList("meta", 0, "your own key=value that the log entry keeps; repeat for multiple", &opts->meta);
  cmd->text("send-at", 0, "",
            "send at this time, up to 72 hours ahead: \"2026-11-04 09:00\" in your time zone, or RFC 3339",
            &opts->sendAt);
  cmd->markRequired("from");
  // Only --text and --text-file are exclusive; --html-file and --template may be given with
  // either.
  cmd->markExclusive({"text", "text-file"});
  cmd->action = [opts](cli::Command& self, const cli::Args&) { return runSend(self, *opts); };
  cmd->options = opts;
  return cmd;
}

}  // namespace quorvel::commands
