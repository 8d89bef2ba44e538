#!/usr/bin/env bash
# The bash script in bash itself, with bash-completion loaded: each line is completed through the registered
# completion function, with COMP_WORDS split as readline splits them.
source "$(dirname "$0")/lib.sh"
source /usr/share/bash-completion/bash_completion
quorvel completion bash >"$work/quorvel.bash"
quorvel completion bash --no-descriptions >"$work/quorvel-bare.bash"

# Completes the line (the cursor at its end); prints COMPREPLY one entry a line.
complete_line() {
  local text=$1 word function
  COMP_LINE=$text COMP_POINT=${#text} COMP_WORDS=()
  for word in $text; do
    # readline makes "=" and ":" words of their own
    while [[ $word =~ ^([^=:]*)([=:])(.*)$ ]]; do
      [[ -n ${BASH_REMATCH[1]} ]] && COMP_WORDS+=("${BASH_REMATCH[1]}")
      COMP_WORDS+=("${BASH_REMATCH[2]}")
      word=${BASH_REMATCH[3]}
    done
    [[ -n $word ]] && COMP_WORDS+=("$word")
  done
  [[ $text == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  function=$(complete -p quorvel | sed -E 's/.* -F ([^ ]+) .*/\1/')
  COLUMNS=$columns "$function" quorvel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}"
}

columns=80
source "$work/quorvel.bash"
expect "a command" "key" "$(complete_line 'quorvel ke')"
expect "commands with descriptions" \
  "completion  (Generate the autocompletion script for the specified shell)
connect     (Add a domain to your account and list the DNS records it needs)" "$(complete_line 'quorvel co')"
expect "a subcommand" "save" "$(complete_line 'quorvel key sa')"
expect "a flag" "--backup-mx" "$(complete_line 'quorvel settings example.com --ba')"
expect "a flag's values" "text
json" "$(complete_line 'quorvel --output ')"
expect "values after a short flag" "on
off" "$(complete_line 'quorvel settings example.com --backup-mx ')"
expect "a value joined by =" "json" "$(complete_line 'quorvel plan --output=j')"
expect "a pause mode" "hold" "$(complete_line 'quorvel addresses pause hi@example.com --mode h')"
expect "filter operators" "contains
starts_with
ends_with
is
matches" "$(complete_line 'quorvel filters new example.com --field subject --operator ')"
expect "nothing where nothing fits" "" "$(complete_line 'quorvel plan ')"
columns=60
expect "a long description is cut to the terminal's width" \
  "dashboard   (Print a link that opens the dashboard sign...)
disconnect  (Remove a domain, its aliases and its logs ...)
dns         (Check a domain's DNS records now and show ...)" "$(complete_line 'quorvel -o json d')"
columns=80

source "$work/quorvel-bare.bash"
expect "no descriptions" "dashboard
disconnect
dns" "$(complete_line 'quorvel d')"

# The installable form: bash-completion loads the script by the command's name on first use.
mkdir -p "$work/data/bash-completion/completions"
cp "$work/quorvel.bash" "$work/data/bash-completion/completions/quorvel"
loaded=$(XDG_DATA_DIRS="$work/data" bash -c '
  source /usr/share/bash-completion/bash_completion
  complete -r quorvel 2>/dev/null
  __load_completion quorvel && complete -p quorvel')
expect "bash-completion finds the installed script" "complete -F __quorvel_complete quorvel" "$loaded"
finish
