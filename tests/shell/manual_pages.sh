#!/usr/bin/env bash
# The generated manual pages: one per command, each rendered by man without a warning, and one page read in full.
source "$(dirname "$0")/lib.sh"
pages=$2

# One page per command: the tree's commands as the completion entry lists them, walked two levels down.
expected=(quorvel.1)
while IFS=$'\t' read -r name _; do
  [[ $name == :* || $name == help ]] && continue
  expected+=("quorvel-$name.1")
  while IFS=$'\t' read -r sub _; do
    [[ $sub == :* ]] || expected+=("quorvel-$name-$sub.1")
  done < <(quorvel __complete "$name" "")
done < <(quorvel __complete "")
expect "one page per command" "$(printf '%s\n' "${expected[@]}" | sort)" "$(cd "$pages" && ls | sort)"

warnings=""
for page in "$pages"/*.1; do
  output=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $output ]] || warnings+="$(basename "$page"): $output"$'\n'
done
expect "man renders every page without warnings" "" "$warnings"

expect "a page in full" "QUORVEL-SETTINGS(1)              User Commands             QUORVEL-SETTINGS(1)

NAME
       quorvel-settings - Show a domain's settings, or change them with the
       flags

SYNOPSIS
       quorvel settings <domain> [flags]

DESCRIPTION
       Show a domain's settings, or change them with the flags

OPTIONS
       --backup-mx string
              on lets MX records other than ours stay (on|off)

       -h, --help
              help for settings

       --notify-to string
              where this domain's notices go

       --record-domain string
              your domain to name the DNS records after (paid plans)

OPTIONS INHERITED FROM PARENT COMMANDS
       -o, --output string
              text, or json for the API's answer (default \"text\")

EXAMPLES
           quorvel settings example.com
           quorvel settings example.com --notify-to postmaster@example.com --backup-mx on

SEE ALSO
       quorvel(1)

quorvel 2.0.0                                              QUORVEL-SETTINGS(1)" \
  "$(MANWIDTH=80 MAN_KEEP_FORMATTING= man -l "$pages/quorvel-settings.1" 2>&1 | col -bx)"
finish
