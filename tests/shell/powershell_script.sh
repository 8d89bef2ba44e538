#!/usr/bin/env bash
# PowerShell is not in Debian, so its script is checked for shape only: it registers a native argument completer
# for the program that asks the hidden completion entry, its brackets and quotes pair up, and --no-descriptions
# switches its descriptions off.
source "$(dirname "$0")/lib.sh"
script=$(quorvel completion powershell)
bare=$(quorvel completion powershell --no-descriptions)

# The unclosed brackets and quotes of a PowerShell text (comments and quoted texts skipped), or "balanced".
balance() {
  awk '
    BEGIN { stack = ""; quote = "" }
    {
      line = $0
      for (i = 1; i <= length(line); i++) {
        c = substr(line, i, 1)
        if (quote == "\"") { if (c == "`") i++; else if (c == "\"") quote = ""; continue }
        if (quote == "'"'"'") { if (c == "'"'"'") quote = ""; continue }
        if (c == "#") break
        if (c == "\"" || c == "'"'"'") { quote = c; continue }
        if (c == "{" || c == "(" || c == "[") { stack = stack c; continue }
        if (c == "}" || c == ")" || c == "]") {
          open = substr(stack, length(stack), 1)
          if ((c == "}" && open != "{") || (c == ")" && open != "(") || (c == "]" && open != "["))
            { print "unbalanced " c " on line " NR; exit 1 }
          stack = substr(stack, 1, length(stack) - 1)
        }
      }
    }
    END { if (quote != "") print "open quote " quote; else if (stack != "") print "unclosed " stack; else print "balanced" }'
}

expect "brackets and quotes pair up" "balanced" "$(balance <<<"$script")"
expect "the same without descriptions" "balanced" "$(balance <<<"$bare")"
expect "the checker sees a stray bracket" "unclosed {" "$(balance <<<'if ($a) { "}" ')"
expect "registers a native completer for the program" \
  "Register-ArgumentCompleter -Native -CommandName 'quorvel' -ScriptBlock {" \
  "$(grep -E '^Register-ArgumentCompleter' <<<"$script")"
expect "takes the completer's three arguments" "param(\$wordToComplete, \$commandAst, \$cursorPosition)" \
  "$(grep -oE 'param\(.*\)' <<<"$script")"
expect "asks the hidden entry" "\$lines = @(& \$program __complete @words \$current 2>\$null)" \
  "$(grep -oE '\$lines = @\(& .*' <<<"$script")"
expect "offers each candidate as a completion result" \
  "[System.Management.Automation.CompletionResult]::new(\$value, \$value, 'ParameterValue', \$note)" \
  "$(grep -oF "[System.Management.Automation.CompletionResult]::new(\$value, \$value, 'ParameterValue', \$note)" <<<"$script")"
expect "descriptions on" "\$descriptions = \$true" "$(grep -oE '\$descriptions = \$[a-z]+' <<<"$script")"
expect "descriptions off" "\$descriptions = \$false" "$(grep -oE '\$descriptions = \$[a-z]+' <<<"$bare")"
finish
