// Manual pages from a small tree: what roff would take as a request or an escape is written literally.
#include <gtest/gtest.h>

#include "cli/manpage.h"

namespace quorvel::cli {
namespace {

// Builds a root with one leaf command plus the built-in commands, then checks the list of page
// files and the leaf page byte for byte.
TEST(ManPage, TextIsLiteralForRoff) {
  std::string name;
  Command root;
  root.use = "tool";
  auto leaf = std::make_unique<Command>();
  leaf->use = "leaf <path>";
  leaf->shortHelp = "Reads a path";
  // Backslashes, and lines that begin with a dot or an apostrophe, would be read by roff as
  // escapes or requests. They must come out as \e and with a \& prefix.
  leaf->longHelp = "Reads C:\\dir\\file.\n.hidden files too;\n'quoted' lines as well.";
  // The two spaces common to every example line are removed, so .config keeps only its extra two
  // spaces of indentation and does not start a request.
  leaf->example = "  tool leaf --name=x \\\n    .config";
  leaf->args = exactArgs(1);
  leaf->action = [](Command&, const Args&) -> Result<void> { return {}; };
  // The hyphen in this help text is written as \- in the OPTIONS section.
  leaf->text("name", 'n', "", "a -name", &name);
  root.add(std::move(leaf));
  root.addBuiltInCommands();

  auto pages = manPages(root, "tool 1.0");
  std::vector<std::string> files;
  for (const auto& page : pages) files.push_back(page.fileName);
  // No page for the help command; the completion command has its own.
  EXPECT_EQ(files, (std::vector<std::string>{"tool.1", "tool-completion.1", "tool-leaf.1", "tool-completion-bash.1",
                                             "tool-completion-fish.1", "tool-completion-powershell.1",
                                             "tool-completion-zsh.1"}));
  // Index 2 is the leaf page, following the order of the file list above.
  const std::string& leafPage = pages[2].text;
  EXPECT_EQ(leafPage,
            ".TH \"TOOL\\-LEAF\" \"1\" \"\" \"tool 1.0\" \"User Commands\"\n"
            ".nh\n.ad l\n"
            ".SH NAME\ntool\\-leaf \\- Reads a path\n"
            ".SH SYNOPSIS\n\\fBtool leaf\\fP <path> [flags]\n"
            ".SH DESCRIPTION\n.PP\nReads C:\\edir\\efile.\n\\&.hidden files too;\n\\&'quoted' lines as well.\n"
            ".SH OPTIONS\n"
            ".TP\n\\fB\\-h\\fP, \\fB\\-\\-help\\fP\nhelp for leaf\n"
            ".TP\n\\fB\\-n\\fP, \\fB\\-\\-name\\fP \\fIstring\\fP\na \\-name\n"
            ".SH EXAMPLES\n.RS 4\n.nf\ntool leaf \\-\\-name=x \\e\n  .config\n.fi\n.RE\n"
            ".SH SEE ALSO\n\\fBtool\\fP(1)\n");
}

}  // namespace
}  // namespace quorvel::cli
