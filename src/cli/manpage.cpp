/*
 * Builds one roff page, using the man macros, for each command in the tree. manPages walks the
 * tree breadth-first from the root: it names each page with pageName and writes it with
 * ManWriter::page. documented decides both which children are queued and which appear under SEE
 * ALSO, so every page a reference names is also generated. Every piece of user text goes through
 * roff, which makes hyphens and backslashes print literally. ManWriter reads the command's
 * parent_, children_ and helpCommand_ directly, and calls ensureBuiltInFlags before reading the
 * flags.
 */
#include "cli/manpage.h"

#include <algorithm>
#include <fmt/format.h>

#include "base/ascii.h"
#include "base/trim.h"

namespace quorvel::cli {

namespace {

// Text made literal for roff: backslashes and hyphens escaped (so that flags copy as typed), and a line that
// would begin with a control character guarded.
std::string roff(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    // A line beginning with '.' or '\'' would be read as a roff request. The zero-width "\&" keeps
    // it text, so ".hidden" becomes "\&.hidden".
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    // lineStart is true only for the character right after a newline (and the first one), so only
    // the start of each line is guarded.
    lineStart = c == '\n';
  }
  return out;
}

std::string pageName(const Command& cmd) {
  std::string name = cmd.commandPath();
  // The page name joins the command path with hyphens, so "quorvel key save" becomes
  // "quorvel-key-save".
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

std::string reference(const Command& cmd) { return "\\fB" + roff(pageName(cmd)) + "\\fP(1)"; }

// Splits on '\n' without keeping it. Empty text gives no lines, and a final newline adds no empty
// line: "a\nb\n" gives {"a","b"}, while "a\n\nb" gives {"a","","b"}.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// Line ends stay: the page's lines are already split.
constexpr std::string_view lineBlanks = " \t\r";

// Lines kept as written (an indented block, examples), their common indentation taken off and the block
// indented by the page instead.
std::string verbatim(const std::vector<std::string_view>& block) {
  size_t indent = std::string_view::npos;
  for (auto line : block)
    if (!trimEnd(line, lineBlanks).empty()) indent = std::min(indent, line.find_first_not_of(' '));
  // A block made only of blank lines strips nothing.
  if (indent == std::string_view::npos) indent = 0;
  std::string out = ".RS 4\n.nf\n";
  for (auto line : block) {
    std::string_view kept = trimEnd(line, lineBlanks);
    // A line no longer than the indent (only a blank one can be) prints as an empty line.
    out += roff(kept.size() > indent ? kept.substr(indent) : "") + "\n";
  }
  return out + ".fi\n.RE\n";
}

// A help text as paragraphs: blank lines part them, indented lines are kept as written.
std::string paragraphs(std::string_view text) {
  std::string out = ".PP\n";
  std::vector<std::string_view> block;
  // Indented lines collect in block until a blank or unindented line arrives; they are then
  // written together as one verbatim block.
  auto flushBlock = [&] {
    if (!block.empty()) out += verbatim(block);
    block.clear();
  };
  for (auto line : lines(text)) {
    line = trimEnd(line, lineBlanks);
    if (line.empty()) {
      flushBlock();
      // Each blank line opens a new paragraph, so two blank lines in a row give two .PP requests.
      out += ".PP\n";
    } else if (line.front() == ' ' || line.front() == '\t') {
      block.push_back(line);
    } else {
      flushBlock();
      out += roff(line) + "\n";
    }
  }
  flushBlock();
  return out;
}

}  // namespace

class ManWriter {
 public:
  static std::string page(Command& cmd, std::string_view source) {
    cmd.ensureBuiltInFlags();
    std::string name = pageName(cmd);
    std::string title = asciiUppered(name);
    std::string out = ".TH \"" + roff(title) + "\" \"1\" \"\" \"" + roff(source) + "\" \"User Commands\"\n";
    out += ".nh\n.ad l\n";
    out += ".SH NAME\n" + roff(name) + " \\- " + roff(cmd.shortHelp) + "\n";

    out += ".SH SYNOPSIS\n";
    std::string parentPath = cmd.parent_ ? cmd.parent_->commandPath() + " " : "";
    if (cmd.runnable()) {
      // The synopsis takes the argument part of use from its first space on, so "show <domain>"
      // gives " <domain>".
      std::string args = cmd.use.find(' ') == std::string::npos ? "" : cmd.use.substr(cmd.use.find(' '));
      out += "\\fB" + roff(parentPath + cmd.name()) + "\\fP" + roff(args) + " [flags]\n";
      // .br keeps the command line and the "[command]" line on separate lines of output.
      if (!cmd.children_.empty()) out += ".br\n";
    }
    if (!cmd.children_.empty()) out += "\\fB" + roff(cmd.commandPath()) + "\\fP [command]\n";

    std::string about(trimEnd(cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp, lineBlanks));
    if (!about.empty()) out += ".SH DESCRIPTION\n" + paragraphs(about);
    if (auto local = cmd.localFlags(); !local.empty()) out += ".SH OPTIONS\n" + flags(local);
    if (auto inherited = cmd.inheritedFlags(); !inherited.empty())
      out += ".SH OPTIONS INHERITED FROM PARENT COMMANDS\n" + flags(inherited);
    if (!cmd.example.empty()) out += ".SH EXAMPLES\n" + verbatim(lines(cmd.example));

    std::vector<std::string> related;
    if (cmd.parent_) related.push_back(reference(*cmd.parent_));
    for (const Command* child : documented(cmd)) related.push_back(reference(*child));
    if (!related.empty()) {
      out += ".SH SEE ALSO\n";
      // Every reference except the last is followed by a comma.
      for (size_t i = 0; i < related.size(); ++i) out += related[i] + (i + 1 < related.size() ? ",\n" : "\n");
    }
    return out;
  }

  // The subcommands that have pages, sorted by name.
  static std::vector<Command*> documented(Command& cmd) {
    std::vector<Command*> out;
    for (auto& child : cmd.children())
      if (child.get() != cmd.helpCommand_) out.push_back(child.get());
    std::sort(out.begin(), out.end(), [](Command* a, Command* b) { return a->name() < b->name(); });
    return out;
  }

 private:
  static std::string flags(std::vector<Flag*> list) {
    // list arrives by value, so only this copy is sorted by name.
    std::sort(list.begin(), list.end(), [](Flag* a, Flag* b) { return a->name < b->name; });
    std::string out;
    for (const Flag* f : list) {
      std::string type = f->typeName();
      // A flag with a short name starts its entry with it, as in "\fB\-k\fP, ". The type, when
      // there is one, follows the long name in italics.
      out += fmt::format(".TP\n{}\\fB{}\\fP{}\n{}\n",
                         f->shorthand ? fmt::format("\\fB\\-{}\\fP, ", f->shorthand) : "", roff("--" + f->name),
                         type.empty() ? "" : " \\fI" + type + "\\fP", roff(f->help + f->defaultNote()));
    }
    return out;
  }
};

std::vector<ManPage> manPages(Command& root, std::string_view source) {
  std::vector<ManPage> pages;
  std::vector<Command*> pending{&root};
  // pending is a first-in first-out queue taken from the front, so pages come out breadth-first
  // with each parent before its children.
  while (!pending.empty()) {
    Command* cmd = pending.front();
    pending.erase(pending.begin());
    pages.push_back({pageName(*cmd) + ".1", ManWriter::page(*cmd, source)});
    auto children = ManWriter::documented(*cmd);
    pending.insert(pending.end(), children.begin(), children.end());
  }
  return pages;
}

}  // namespace quorvel::cli
