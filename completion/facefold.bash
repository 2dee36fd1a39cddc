# bash completion for facefold                             -*- shell-script -*-
#
# Self-contained (compgen only), so it works without the bash-completion
# package's helpers too.

# The characters of COMP_WORDBREAKS that a path holds as ordinary ones
# ("a:b.map", "x=1.map"), but at which bash splits the line's words.
_facefold_breaks() {
    _facefold_break_set=${COMP_WORDBREAKS//[^:=]/}
}

# The word being completed, whole, into _facefold_word: the current word
# joined with the words before it where no blank stands between them and
# one of the two is made of break characters alone.
_facefold_whole_word() {
    local rest=$COMP_LINE i word before
    local -a blanks=() # before each word
    for ((i = 0; i <= COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $word ]]; then
            blanks[i]=${#rest}
            rest=
            continue
        fi
        before=${rest%%"$word"*}
        blanks[i]=${#before}
        rest=${rest#*"$word"}
    done
    _facefold_word=${COMP_WORDS[COMP_CWORD]}
    [[ -n $_facefold_break_set ]] || return 0
    local only_breaks="^[$_facefold_break_set]+\$"
    for ((i = COMP_CWORD; i > 1 && blanks[i] == 0; i--)); do
        if [[ ! ${COMP_WORDS[i]} =~ $only_breaks && ! ${COMP_WORDS[i - 1]} =~ $only_breaks ]]; then
            break
        fi
        _facefold_word=${COMP_WORDS[i - 1]}$_facefold_word
    done
}

# Folders, to go down into, and maps, whose extension editors write in any
# case. Before --, a name that starts with - would be taken for an option.
_facefold_paths() {
    local path file joined pending=
    COMPREPLY=()
    # Quoting and a slash after folders, as for file names; not available
    # outside a completion.
    compopt -o filenames 2>/dev/null
    # compgen gives a name with a line feed in parts, one a line: the parts
    # are joined until they name a file, which is offered (readline quotes
    # it). compgen keeps a "~/" as typed; the file is looked for at home.
    while IFS= read -r path; do
        if [[ -n $pending ]]; then
            joined=$pending$'\n'$path
            file=${joined/#"~/"/"$HOME/"}
            if [[ -e $file || -L $file ]]; then
                path=$joined
            else
                file=${path/#"~/"/"$HOME/"}
                if [[ ! -e $file && ! -L $file ]]; then
                    pending=$joined
                    continue
                fi
            fi
            pending=
        fi
        file=${path/#"~/"/"$HOME/"}
        if [[ ! -e $file && ! -L $file ]]; then
            pending=$path
            continue
        fi
        if [[ $2 != paths-only && $path == -* ]]; then
            continue
        fi
        if [[ -d $file || ${path,,} == *.map ]]; then
            COMPREPLY+=("$path")
        fi
    done < <(compgen -f -- "$1")
}

# Readline replaces only the text after the last break character of the
# word: the names offered lose what comes before it, and a folder gets its
# slash here, where readline would look for it under the shortened name.
_facefold_shorten() {
    [[ -n $_facefold_break_set ]] || return 0
    local head=${1%"${1##*["$_facefold_break_set"]}"}
    [[ -n $head ]] || return 0
    local i path
    for i in "${!COMPREPLY[@]}"; do
        path=${COMPREPLY[i]}
        if [[ -d ${path/#"~/"/"$HOME/"} ]]; then
            path+=/
        fi
        COMPREPLY[i]=${path#"$head"}
    done
    if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == */ ]]; then
        compopt -o nospace 2>/dev/null
    fi
}

_facefold() {
    local _facefold_break_set _facefold_word
    _facefold_breaks
    _facefold_whole_word
    local cur=$_facefold_word
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            _facefold_paths "$cur" paths-only
            _facefold_shorten "$cur"
            return 0
        fi
    done
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W \
            '--to-valve --keep-alignment --all-warnings -q --quiet -h --help --version --' -- "$cur")
    else
        _facefold_paths "$cur"
        _facefold_shorten "$cur"
    fi
    return 0
}

complete -F _facefold facefold
