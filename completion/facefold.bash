# bash completion for facefold                             -*- shell-script -*-
#
# Self-contained (compgen only), so it works without the bash-completion
# package's helpers too.

# Folders, to go down into, and maps, whose extension editors write in any
# case. Before --, a name that starts with - would be taken for an option.
_facefold_paths() {
    local path
    COMPREPLY=()
    # Quoting and a slash after folders, as for file names; not available
    # outside a completion.
    compopt -o filenames 2>/dev/null
    while IFS= read -r path; do
        if [[ $2 != paths-only && $path == -* ]]; then
            continue
        fi
        if [[ -d $path || ${path,,} == *.map ]]; then
            COMPREPLY+=("$path")
        fi
    done < <(compgen -f -- "$1")
}

_facefold() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            _facefold_paths "$cur" paths-only
            return 0
        fi
    done
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W \
            '--to-valve --keep-alignment --all-warnings -q --quiet -h --help --version --' -- "$cur")
    else
        _facefold_paths "$cur"
    fi
    return 0
}

complete -F _facefold facefold
