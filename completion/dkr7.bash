# bash completion for dkr7test, dkr7demo and pciscan.
# The options and their values are read from the program's own --help, so
# the two never disagree: "--irq=on|off" offers on and off, "--record=FILE"
# file names, "--hw=DIR" directories.

# The option lines of --help (two blanks, then the option), not options that
# its examples mention: "--sim", "--sim=FILE", "--irq=on|off", ...
_dkr7_options() {
    "$1" --help 2>/dev/null | grep -oE -- '^  --[a-z][a-z-]*(=[A-Za-z0-9|]+)?' | sed 's/^  //'
}

_dkr7_complete() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local before=
    ((COMP_CWORD >= 2)) && before=${COMP_WORDS[COMP_CWORD - 2]}
    COMPREPLY=()

    # The option whose value is being typed, and what of it is typed.  bash
    # splits "--sim=FILE" at the '=' (COMP_WORDBREAKS): the value is the word
    # after "--sim" "="; without '=' there it is the rest of "--sim=...".
    local option= value= prefix=
    if [[ $cur == = && $prev == --* ]]; then
        option=$prev
    elif [[ $prev == = && $before == --* ]]; then
        option=$before value=$cur
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*} value=${cur#*=} prefix=$option=
    fi

    local options
    options=$(_dkr7_options "${COMP_WORDS[0]}")
    if [[ -n $option ]]; then
        local form kind
        form=$(grep -m1 -E -- "^$option=" <<<"$options")
        kind=${form#*=}
        case $kind in
            '') ;;
            FILE)
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -P "$prefix" -f -- "$value")
                ;;
            DIR)
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -P "$prefix" -d -- "$value")
                ;;
            *[a-z]*)
                mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "${kind//|/ }" -- "$value")
                ;;
        esac
        return 0
    fi

    # The options themselves: "--sim=FILE" is offered as "--sim=".
    local names
    names=$(sed -E 's/=.*/=/' <<<"$options" | sort -u)
    mapfile -t COMPREPLY < <(compgen -W "$names" -- "$cur")
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
    return 0
}

complete -F _dkr7_complete dkr7test dkr7demo pciscan
