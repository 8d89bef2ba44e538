#!/usr/bin/env bash
# The zsh script in an interactive zsh on a pseudo-terminal (tmux): the script is installed where compinit
# autoloads it, a partial line is typed, Tab is pressed, and the screen is read back.
source "$(dirname "$0")/lib.sh"
mkdir -p "$work/zfunc" "$work/zdot"
quorvel completion zsh >"$work/zfunc/_quorvel"
quorvel completion zsh --no-descriptions >"$work/bare.zsh"
cat >"$work/zdot/.zshrc" <<RC
fpath=("$work/zfunc" \$fpath)
autoload -U compinit && compinit -u -d "$work/zcompdump"
PS1='READY> '
RC
tmux=(tmux -S "$work/tmux.socket")
trap '"${tmux[@]}" kill-server 2>/dev/null; rm -rf "$work"' EXIT
"${tmux[@]}" -f /dev/null new-session -d -s q -x 150 -y 30 "env ZDOTDIR='$work/zdot' PATH='$PATH' zsh -i"

screen() { "${tmux[@]}" capture-pane -p -t q | sed -e 's/ *$//' -e '/^$/d'; }

# Waits up to 60 s (a loaded machine can be that slow) for the screen to be exactly the expected text; gives the screen.
settle() {
  local i
  for ((i = 0; i < 300; i++)); do
    [[ $(screen) == "$1" ]] && break
    sleep 0.2
  done
  screen
}

# A fresh prompt on a clear screen, then the line typed and Tab pressed.
complete_line() {
  "${tmux[@]}" send-keys -t q C-c
  "${tmux[@]}" send-keys -t q -l 'clear'
  "${tmux[@]}" send-keys -t q Enter
  settle "READY>" >/dev/null
  "${tmux[@]}" send-keys -t q -l "$1"
  "${tmux[@]}" send-keys -t q Tab
}

settle "READY>" >/dev/null
complete_line 'quorvel ke'
expect "a command" "READY> quorvel key" "$(settle "READY> quorvel key")"

expected="READY> quorvel d
dashboard   -- Print a link that opens the dashboard signed in
disconnect  -- Remove a domain, its aliases and its logs from your account
dns         -- Check a domain's DNS records now and show which are still missing"
complete_line 'quorvel d'
expect "commands with descriptions" "$expected" "$(settle "$expected")"

expected="READY> quorvel settings example.com --
--backup-mx      -- on lets MX records other than ours stay (on|off)
--help           -- help for settings
--notify-to      -- where this domain's notices go
--output         -- text, or json for the API's answer
--record-domain  -- your domain to name the DNS records after (paid plans)"
complete_line 'quorvel settings example.com --'
expect "flags with descriptions" "$expected" "$(settle "$expected")"

expected="READY> quorvel --output
json  text"
complete_line 'quorvel --output '
expect "a flag's values" "$expected" "$(settle "$expected")"

complete_line 'quorvel settings example.com --backup-mx=of'
expect "a value joined by =" "READY> quorvel settings example.com --backup-mx=off" \
  "$(settle "READY> quorvel settings example.com --backup-mx=off")"

"${tmux[@]}" send-keys -t q C-c
"${tmux[@]}" send-keys -t q -l "source '$work/bare.zsh'"
"${tmux[@]}" send-keys -t q Enter
expected="READY> quorvel key s
save  show"
complete_line 'quorvel key s'
expect "no descriptions" "$expected" "$(settle "$expected")"
finish
