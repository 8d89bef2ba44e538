/*
 * Fills a fixed per-shell template to build that shell's completion script, using the program's
 * name, a function-safe form of that name and a switch for descriptions. Every template makes the
 * same round trip. It collects the words before the cursor and the word under it, runs the program
 * with __complete, and reads the last output line as the directive and the rest as value, tab and
 * description. It then either offers the values or hands over to the shell's own file-name
 * completion. completionScript picks the template, derives the function name and calls replaceAll
 * once per placeholder.
 */
#include "cli/completion_scripts.h"

#include <array>

namespace quorvel::cli {

namespace {

// In the templates, @PROGRAM@ stands for the program's name, @FUNC@ for the same made fit for a function name,
// and @DESCRIPTIONS@ for 1 or 0 ($true or $false in PowerShell).

constexpr std::string_view bashTemplate = R"script(# bash completion for @PROGRAM@                                  -*- shell-script -*-
# Printed by "@PROGRAM@ completion bash". The program itself works out the candidates from its command tree.

__@FUNC@_complete() {
    local cur words cword
    if declare -F _init_completion >/dev/null 2>&1; then
        _init_completion -n =: || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    local program=${words[0]}
    [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}

    local -a lines
    mapfile -t lines < <("$program" __complete "${words[@]:1:cword-1}" "$cur" 2>/dev/null)
    (( ${#lines[@]} )) || return
    local directive=${lines[-1]}
    unset 'lines[-1]'

    if [[ $directive == :files ]]; then
        [[ $cur == -*=* ]] && cur=${cur#*=}
        if declare -F _filedir >/dev/null 2>&1; then
            _filedir
        else
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
        return
    fi
    [[ $directive == :done ]] || return

    # Readline replaces only what follows the last word-break character, such as the "=" of --output=json.
    local keep=
    [[ $cur == *=* && $COMP_WORDBREAKS == *=* ]] && keep=${cur%"${cur##*=}"}
    local -a values=() notes=()
    local line
    for line in "${lines[@]}"; do
        values+=("${line%%$'\t'*}")
        if [[ $line == *$'\t'* ]]; then notes+=("${line#*$'\t'}"); else notes+=(""); fi
    done
    COMPREPLY=("${values[@]#"$keep"}")

    # Listed, each candidate shows its description; a single one is inserted bare.
    (( @DESCRIPTIONS@ && ${#COMPREPLY[@]} > 1 )) || return 0
    local width=0 columns=${COLUMNS:-80} i value
    for value in "${COMPREPLY[@]}"; do (( ${#value} > width )) && width=${#value}; done
    for i in "${!COMPREPLY[@]}"; do
        [[ -n ${notes[i]} ]] || continue
        printf -v line '%-*s  (%s)' "$width" "${COMPREPLY[i]}" "${notes[i]}"
        (( ${#line} < columns )) || line="${line:0:columns-5}...)"
        COMPREPLY[i]=$line
    done
}

complete -F __@FUNC@_complete @PROGRAM@
)script";

// Quoting is removed from the words before they reach the program, through (@Q) and (Q). Colons in
// values are escaped because _describe splits a value from its description at the first unescaped
// colon: a value a:b with note x becomes a\:b:x. For a flag word like --out=re, compset moves the
// part up to "=" out of the way so _files completes only re. The final block calls the function
// directly when zsh loads the file from fpath, and registers it with compdef when the script is
// sourced.
constexpr std::string_view zshTemplate = R"script(#compdef @PROGRAM@
# zsh completion for @PROGRAM@. Printed by "@PROGRAM@ completion zsh". The program itself works out the candidates
# from its command tree.

_@FUNC@() {
    local program=${words[1]/#\~/$HOME} cur=${words[CURRENT]}
    local -a lines
    lines=("${(@f)$("$program" __complete "${(@Q)words[2,CURRENT-1]}" "${(Q)cur}" 2>/dev/null)}")
    local directive=${lines[-1]}
    lines=("${(@)lines[1,-2]}")

    if [[ $directive == :files ]]; then
        [[ $cur == -*=* ]] && compset -P '*='
        _files
        return
    fi
    [[ $directive == :done ]] || return 1

    local -a described values
    local line value
    for line in "${lines[@]}"; do
        value=${line%%$'\t'*}
        values+=("$value")
        if [[ $line == *$'\t'* ]]; then
            described+=("${value//:/\\:}:${line#*$'\t'}")
        else
            described+=("${value//:/\\:}")
        fi
    done
    (( ${#values} )) || return 1
    if (( @DESCRIPTIONS@ )); then
        _describe -t candidates '@PROGRAM@' described
    else
        compadd -- "${values[@]}"
    fi
}

if [[ $funcstack[1] == _@FUNC@ ]]; then
    _@FUNC@ "$@"
else
    compdef _@FUNC@ @PROGRAM@
fi
)script";

// commandline -opc gives the words before the cursor and -ct the token under it. For :files with a
// word such as --out=re, keep becomes --out= and cur becomes re, and each path is printed with
// --out= in front because fish replaces the whole token. With descriptions off, the tab and all
// after it are cut from each line; with them on, the line goes out as is and fish reads the part
// after the tab as the description.
constexpr std::string_view fishTemplate = R"script(# fish completion for @PROGRAM@. Printed by "@PROGRAM@ completion fish". The program itself works out the
# candidates from its command tree.

function __@FUNC@_complete
    set -l words (commandline -opc)
    set -l cur (commandline -ct)
    set -l lines ($words[1] __complete $words[2..-1] $cur 2>/dev/null)
    set -q lines[1]; or return
    set -l directive $lines[-1]
    set -e lines[-1]

    if test "$directive" = :files
        set -l keep ''
        if string match -qr -- '^-[^=]*=' $cur
            set keep (string replace -r -- '=.*' '=' $cur)
            set cur (string replace -r -- '^[^=]*=' '' $cur)
        end
        for path in (__fish_complete_path $cur)
            printf '%s%s\n' $keep $path
        end
        return
    end
    test "$directive" = :done; or return

    for line in $lines
        if test @DESCRIPTIONS@ = 1
            printf '%s\n' $line
        else
            string replace -r -- '\t.*' '' $line
        end
    end
end

complete -c @PROGRAM@ -f -a '(__@FUNC@_complete)'
)script";

// Only elements that start before the cursor count. When the cursor is inside a word, that word is
// also such an element, so it is dropped from words and passed once as $current. A candidate
// without a description, or any candidate when descriptions are off, uses its value as its
// tooltip.
constexpr std::string_view powershellTemplate = R"script(# powershell completion for @PROGRAM@. Printed by "@PROGRAM@ completion powershell". The program itself works
# out the candidates from its command tree.

Register-ArgumentCompleter -Native -CommandName '@PROGRAM@' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $descriptions = @DESCRIPTIONS@
    $elements = @($commandAst.CommandElements | Where-Object { $_.Extent.StartOffset -lt $cursorPosition })
    $program = $elements[0].Extent.Text
    $words = @($elements | Select-Object -Skip 1 | ForEach-Object { $_.Extent.Text })
    if ($wordToComplete -ne '') {
        # The last element is the word under the cursor itself.
        if ($words.Count -gt 1) { $words = @($words[0..($words.Count - 2)]) } else { $words = @() }
    }
    $current = $wordToComplete
    if ($current -eq '' -and $PSVersionTable.PSVersion -lt [version]'7.3') {
        # Older PowerShell drops an empty argument to a program: pass an empty quoted one.
        $current = '""'
    }

    $lines = @(& $program __complete @words $current 2>$null)
    if ($lines.Count -eq 0) { return }
    $directive = $lines[$lines.Count - 1]
    # With ":files" PowerShell completes file names itself when this gives nothing.
    if ($directive -ne ':done') { return }

    for ($i = 0; $i -lt $lines.Count - 1; $i++) {
        $value, $note = $lines[$i] -split "`t", 2
        if (-not $descriptions -or -not $note) { $note = $value }
        [System.Management.Automation.CompletionResult]::new($value, $value, 'ParameterValue', $note)
    }
}
)script";

// Each search resumes just after the inserted text, so text inside a replacement is never
// rescanned. For example, replacing @FUNC@ with my_tool in "__@FUNC@_complete" gives
// "__my_tool_complete" in one pass.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string completionScript(Shell shell, std::string_view program, bool descriptions) {
  // Any shell other than bash, zsh or fish gets the PowerShell template.
  std::string script(shell == Shell::bash   ? bashTemplate
                     : shell == Shell::zsh  ? zshTemplate
                     : shell == Shell::fish ? fishTemplate
                                            : powershellTemplate);
  std::string func(program);
  // Bytes other than ASCII letters, digits and underscore become underscores, so my-tool.v2 yields
  // my_tool_v2 for use inside function names. OR-ing with 0x20 folds upper case to lower for the
  // range test only; the byte itself keeps its case.
  for (char& c : func)
    if (!(c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))) c = '_';
  replaceAll(script, "@FUNC@", func);
  replaceAll(script, "@PROGRAM@", program);
  // PowerShell needs its own boolean literals. The other scripts use the number in arithmetic or
  // test expressions, such as (( 1 && ... )) in bash or test 1 = 1 in fish.
  if (shell == Shell::powershell) replaceAll(script, "@DESCRIPTIONS@", descriptions ? "$true" : "$false");
  else replaceAll(script, "@DESCRIPTIONS@", descriptions ? "1" : "0");
  return script;
}

}  // namespace quorvel::cli
