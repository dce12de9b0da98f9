# bash completion for hushkit: its commands, each command's options, and
# their values. All are read from hushkit's own --help at each completion,
# so that they always match the hushkit that runs.

# The option lines of one help text: "NAMES VALUE" (VALUE empty for a flag).
_hushkit_options() {
    local line names value
    while IFS= read -r line; do
        [[ $line =~ ^\ \ (-[-a-zA-Z0-9,]+)(\ ([^ ]+))? ]] || continue
        names=${BASH_REMATCH[1]}
        value=${BASH_REMATCH[3]}
        printf '%s %s\n' "$names" "$value"
    done
}

_hushkit() {
    local cur prev words cword split
    _init_completion -s || return

    local kit=${words[0]} command="" i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            command=${words[i]}
            break
        fi
    done

    local top commands
    top=$("$kit" --help 2>/dev/null)
    commands=$(sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' <<<"$top")
    # The extensions this build reads, from the help's "Extensions: .wav
    # .flac ..." line, as _filedir's pattern "wav|flac|...".
    local recordings
    recordings=$(sed -n 's/^Extensions: *//p' <<<"$top" | sed -e 's/\.//g' -e 's/  */|/g')
    [[ -n $recordings ]] || recordings=wav

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$(_hushkit_options <<<"$top" | cut -d' ' -f1 | tr ',' ' ')" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands help" -- "$cur"))
        fi
        return
    fi
    if [[ $command == help ]]; then
        ((cword == i + 1)) && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi

    local help options
    help=$("$kit" "$command" --help 2>/dev/null) || return
    options=$(_hushkit_options <<<"$help")

    # A value for the option before the cursor, by the name --help gives it.
    if [[ $prev == -* ]]; then
        local names value="" name
        while read -r names name; do
            if [[ ,$names, == *,$prev,* ]]; then
                value=${name%%=*}
                break
            fi
        done <<<"$options"
        case $value in
            "") ;;  # a flag: complete what follows it
            \{*\}) COMPREPLY=($(compgen -W "$(tr ',' ' ' <<<"${value:1:${#value}-2}")" -- "$cur")); return ;;
            DB) [[ $prev == --threshold ]] && COMPREPLY=($(compgen -W "auto" -- "$cur")); return 0 ;;
            DIR) _filedir -d; return ;;
            FILE | PATH) _filedir; return ;;
            GAPLIST) _filedir gap; return ;;
            *) return ;;  # a number: nothing to offer
        esac
    fi
    [[ $split == true ]] && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(cut -d' ' -f1 <<<"$options" | tr ',' ' ')" -- "$cur"))
        return
    fi
    # The command's own arguments, named on its usage line ([GAPLIST...]
    # where --files-from may give them instead).
    case $(sed -n 's/^Usage: .* \[\{0,1\}\([A-Z]*\)\(\.\.\.\)\{0,1\}\]\{0,1\}$/\1/p' <<<"$help") in
        GAPLIST) _filedir gap ;;
        *) _filedir "$recordings" ;;
    esac
}
complete -F _hushkit hushkit
