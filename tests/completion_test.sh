#!/usr/bin/env bash
# Sources the bash completion given as $1 and asks it, as Tab would, what it
# offers for a table of command lines in a scratch folder of maps, other
# files and folders. Exits 77 (skipped) on a bash without what it needs.
if ((BASH_VERSINFO[0] < 4)); then
    echo "bash ${BASH_VERSION} is older than 4: the completion is not checked"
    exit 77
fi
completion=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch -- a.map B.MAP notes.txt 'my map.Map' -odd.map sub.txt
mkdir sub sub/inner maps.MAP.d
touch sub/c.Map sub/d.txt

# shellcheck source=/dev/null
source "$completion" || exit 1
registered=$(complete -p facefold 2>/dev/null)
if [[ ! $registered =~ -F\ ([^ ]+) ]]; then
    echo "FAIL: the file registers no completion function for facefold: '$registered'"
    exit 1
fi
function=${BASH_REMATCH[1]}

failures=0
# ask WHAT OFFERED LINE WORD...: Tab at the end of the command line LINE,
# which bash split into facefold WORD...; OFFERED is what is offered,
# sorted, joined by " | ", a line feed in a name shown as "\n".
ask() {
    local what=$1 wanted=$2 line=$3
    shift 3
    COMP_WORDS=(facefold "$@")
    COMP_CWORD=$#
    COMP_LINE=$line
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" facefold "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]//$'\n'/\\n}" | LC_ALL=C sort | sed '/^$/d' |
        paste -sd '|' | sed 's/|/ | /g')
    if [[ $got == "$wanted" ]]; then
        echo "ok: $what"
    else
        echo "FAIL: $what: $line<Tab> offers '$got', expected '$wanted'"
        failures=$((failures + 1))
    fi
}
# expect WHAT OFFERED WORD...: the command line is facefold WORD..., the last
# word being completed.
expect() {
    local what=$1 wanted=$2
    shift 2
    ask "$what" "$wanted" "facefold $*" "$@"
}

all_options='-- | --all-warnings | --help | --keep-alignment | --quiet | --to-valve | --version | -h | -q'
expect "a long option from its start" '--keep-alignment' --k
expect "the other long option with a shared start" '--all-warnings' --a
expect "every option after a lone dash" "$all_options" -
expect "the long options and -- after two dashes" \
    '-- | --all-warnings | --help | --keep-alignment | --quiet | --to-valve | --version' --
expect "options among the paths too" '--quiet' a.map --qu
expect "the other direction" '--to-valve' --t
expect "no such option" '' --x
expect "maps of any letter case and folders after an option, no other file" \
    'B.MAP | a.map | maps.MAP.d | my map.Map | sub' --keep-alignment ''
expect "maps and folders as the first argument" \
    'B.MAP | a.map | maps.MAP.d | my map.Map | sub' ''
expect "a folder from its start, not a file of another extension" 'sub' -q su
expect "a capitalised map from its start" 'B.MAP' B
expect "a name with a blank, as one word" 'my map.Map' my
expect "inside a folder" 'sub/c.Map | sub/inner' a.map sub/
expect "nothing for a file that is no map" '' no
expect "nothing for a name that matches no file" '' zz
expect "a path that starts with a dash after --" '-odd.map' -- -
expect "every map and folder after --" \
    '-odd.map | B.MAP | a.map | maps.MAP.d | my map.Map | sub' -- a.map ''

# Names with the characters at which bash splits words, and a line feed.
mkdir odd odd/e:dir
touch odd/a:b.map odd/k=v.map odd/a:b.txt odd/e:dir/f.map "odd/new"$'\n'"line.map"
# Bash splits "odd/a:b" into "odd/a", ":" and "b", and readline replaces
# only the text after the last ":" or "=".
ask "a map with a colon, from before it" 'odd/a:b.map' 'facefold odd/a' odd/a
ask "a map with a colon, from the colon" 'b.map' 'facefold odd/a:' odd/a :
ask "a map with a colon, from after it" 'b.map' 'facefold odd/a:b' odd/a : b
ask "a map with an equals sign" 'v.map' 'facefold odd/k=' odd/k =
ask "a folder with a colon, with its slash" 'dir/' 'facefold -q odd/e:' -q odd/e :
ask "inside a folder with a colon" 'dir/f.map' 'facefold odd/e:dir/' odd/e : dir/
ask "a colon after a blank starts a word of its own" '' 'facefold a.map :' a.map :
ask "a colon after --" 'b.map' 'facefold -- odd/a:' -- odd/a :
COMP_WORDBREAKS=${COMP_WORDBREAKS//:/} \
    ask "a colon that splits no word" 'odd/a:b.map' 'facefold odd/a:' odd/a:
expect "a name with a line feed, whole" 'odd/new\nline.map' odd/ne
expect "every map and folder with odd names" \
    'odd/a:b.map | odd/e:dir | odd/k=v.map | odd/new\nline.map' odd/

if ((failures > 0)); then
    echo "$failures of the completions above are wrong"
    exit 1
fi
echo "every completion as expected"
