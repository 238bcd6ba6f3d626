# bash completion for dkr7test, dkr7demo and pciscan.
# The options are read from the program's own --help, so the two never
# disagree; a machine file after --sim= is completed as a file name.

_dkr7_complete() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local before=
    ((COMP_CWORD >= 2)) && before=${COMP_WORDS[COMP_CWORD - 2]}
    COMPREPLY=()

    # bash splits "--sim=FILE" at the '=' (COMP_WORDBREAKS): the file name is
    # the word after "--sim" "=".
    if [[ $cur == = && $prev == --sim ]]; then
        cur=
        prev==
        before=--sim
    fi
    if [[ $prev == = && $before == --sim ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
    fi
    if [[ $cur == --sim=* ]]; then  # COMP_WORDBREAKS without '='
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -P --sim= -f -- "${cur#--sim=}")
        return 0
    fi

    local options
    # The option lines of --help (two blanks, then the option), not options
    # that its examples mention.
    options=$("${COMP_WORDS[0]}" --help 2>/dev/null | grep -oE -- '^  --[a-z][a-z-]*=?' |
        sed 's/^  //' | sort -u)
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
    return 0
}

complete -F _dkr7_complete dkr7test dkr7demo pciscan
