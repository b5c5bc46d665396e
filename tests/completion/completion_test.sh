#!/usr/bin/env bash
# Completes command lines of quorvel and quorvel-show with the completion file, sourced in this
# non-interactive shell as bash-completion would source it, in a scratch folder of packets,
# archives and group lists, and compares COMPREPLY with the candidates a user should see.
#   completion_test.sh COMPLETION_FILE
set -uo pipefail

completion_file=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
# Packet IDs of either case and extension, one packet with both, names that are no packet ID, a
# folder that only looks like a packet, group lists of any case, one that cannot be named.
touch NORVABBS.MSG NORVABBS.REP kilnbbs.rep Other.Msg 'bad id.MSG' TOOLONGID.MSG notes.txt \
  welcome.txt staff.grp BOARDS.GRP Mixed.Grp 'two words.grp'
mkdir sub fake.msg
touch sub/X.MSG

# shellcheck source=/dev/null
source "$completion_file" || exit 1
default_breaks=$' \t\n"\'><=;|&(:'

passed=0
failed=0

# complete LINE WORD...: what the program's completion function offers for LINE, completed at its
# end, split by bash into WORD... (the last being completed), one candidate a line, sorted.
complete_line() {
  local line=$1 program=$2 function
  shift
  function=$(complete -p "$program" 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  [[ -n $function ]] || { echo "no completion for $program"; return; }
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

# expect LINE WORDS EXPECTED...: WORDS is bash's split of LINE with "|" between the words, or "-"
# for LINE split at blanks (a blank at the end begins an empty word).
expect() {
  local line=$1 split=$2 got want words=()
  shift 2
  if [[ $split == - ]]; then
    read -ra words <<<"$line"
    [[ $line == *' ' ]] && words+=('')
  else
    IFS='|' read -ra words <<<"$split"
    [[ $split == *'|' ]] && words+=('')
  fi
  got=$(complete_line "$line" "${words[@]}")
  want=$( (($#)) && printf '%s\n' "$@" | LC_ALL=C sort)
  if [[ $got == "$want" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL: [%s]\n  expected: %s\n  got:      %s\n' "$line" "${want//$'\n'/ }" \
      "${got//$'\n'/ }"
  fi
}

COMP_WORDBREAKS=$default_breaks
ids=(NORVABBS Other kilnbbs)
groups=('#BOARDS' '#Mixed' '#staff')
six='quorvel welcome.txt NORVABBS Tomas;Pelligrew All Welcome'

# quorvel's options, where options go.
expect 'quorvel --re' - --rep --reply-to
expect 'quorvel --' - -- --board --board= --charset= --dry-run --headers --help --no-board \
  --no-qwke --quiet --rep --reply-to --utf8 --version
expect 'quorvel -q --u' - --utf8
expect "$six 801 --d" - --dry-run
expect "$six 801 P --h" - --headers --help
expect 'quorvel welcome.txt --d' -
expect 'quorvel -- --d' -
# An option's value after "=", which bash splits off unless "=" is no word break.
expect 'quorvel --charset=' 'quorvel|--charset|=' cp1252 cp437 iso-8859-1 latin1 utf-8 utf8 \
  windows-1252
expect 'quorvel --charset=u' 'quorvel|--charset|=|u' utf-8 utf8
expect 'quorvel --board=s' 'quorvel|--board|=|s' staff.grp sub
expect 'quorvel --reply-to=' 'quorvel|--reply-to|='
expect 'quorvel --reply-to ' -
expect 'quorvel --board s' - staff.grp sub
COMP_WORDBREAKS=${default_breaks//=/}
expect 'quorvel --charset=w' 'quorvel|--charset=w' --charset=windows-1252
COMP_WORDBREAKS=$default_breaks

# The text file, then the packet ID from the .MSG and .REP files, whatever came before them.
expect 'quorvel we' - welcome.txt
expect 'quorvel welcome.txt ' - "${ids[@]}"
expect 'quorvel welcome.txt nor' - NORVABBS
expect 'quorvel welcome.txt K' - kilnbbs
expect 'quorvel -q --board sub --reply-to 12 welcome.txt ' - "${ids[@]}"
expect 'quorvel --charset=cp437 welcome.txt ' 'quorvel|--charset|=|cp437|welcome.txt|' "${ids[@]}"
expect 'quorvel - ' - "${ids[@]}"
expect 'quorvel -- -x.txt ' - "${ids[@]}"
expect 'quorvel welcome.txt NORVABBS ' -
# The conference: the group lists, also after a subject that bash split at ":".
expect "$six " - "${groups[@]}"
expect "$six #s" - '#staff'
expect "$six \\#m" - '#Mixed'
expect "$six '#B" - '#BOARDS'
expect 'quorvel welcome.txt NORVABBS Tomas All Re:Hi ' \
  'quorvel|welcome.txt|NORVABBS|Tomas|All|Re|:|Hi|' "${groups[@]}"
expect "$six 801 " -

# quorvel-show: its options in front, then packets, archives and folders.
expect 'quorvel-show --' - -- --check --dry-run --export --help --json --remove --version
expect 'quorvel-show --check --j' - --json
expect 'quorvel-show ' - 'bad id.MSG' NORVABBS.MSG NORVABBS.REP Other.Msg TOOLONGID.MSG fake.msg \
  kilnbbs.rep sub
expect 'quorvel-show --check k' - kilnbbs.rep
expect 'quorvel-show --export 2 --json N' - NORVABBS.MSG NORVABBS.REP
expect 'quorvel-show --remove ' -
expect 'quorvel-show NORVABBS.MSG --c' -
expect 'quorvel-show sub/' - sub/X.MSG

echo "completion: $passed passed, $failed failed"
((failed == 0))
