#!/usr/bin/env bash
# The fish script in fish itself: the script is installed where fish looks for it and fish's own completion
# entry (complete -C) completes each partial line.
source "$(dirname "$0")/lib.sh"
mkdir -p "$work/data/fish/vendor_completions.d"
quorvel completion fish >"$work/data/fish/vendor_completions.d/quorvel.fish"
quorvel completion fish --no-descriptions >"$work/bare.fish"
export XDG_DATA_DIRS="$work/data:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
export HOME="$work"

complete_line() { fish -c "complete -C '$1'"; }
tab=$'\t'

expect "a command" "key${tab}Save, show or forget the API key this command line uses" "$(complete_line 'quorvel ke')"
expect "commands with descriptions" "dashboard${tab}Print a link that opens the dashboard signed in
disconnect${tab}Remove a domain, its aliases and its logs from your account
dns${tab}Check a domain's DNS records now and show which are still missing" "$(complete_line 'quorvel d')"
expect "a flag" "--backup-mx${tab}on lets MX records other than ours stay (on|off)" \
  "$(complete_line 'quorvel settings example.com --ba')"
expect "a flag's values" "json
text" "$(complete_line 'quorvel -o ')"
expect "a value joined by =" "--output=json" "$(complete_line 'quorvel plan --output=j')"
expect "nothing where nothing fits, not even files" "" "$(complete_line 'quorvel plan ')"
expect "no descriptions" "save
show" "$(fish --no-config -c "source '$work/bare.fish'; complete -C 'quorvel key s'")"
finish
