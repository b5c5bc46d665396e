# Bash completion for quorvel and quorvel-show.
#
# Installed once under each program's name, as bash-completion's on-demand loading looks for it;
# either copy sets up both programs. It uses none of bash-completion's helpers, so sourcing it in
# a plain bash is enough.

# The words of the line up to the cursor as the program will get them. Bash splits them at every
# COMP_WORDBREAKS character as well, so "--charset=cp437" arrives as three words and an unquoted
# subject "Re:Minutes" too; pieces that touch in COMP_LINE are joined again, or the fields would
# be miscounted. Sets _quorvel_words and _quorvel_cur.
_quorvel_split() {
  _quorvel_words=()
  _quorvel_cur=
  local rest=${COMP_LINE-} word i n=-1 previous=
  for ((i = 0; i <= COMP_CWORD && i < ${#COMP_WORDS[@]}; i++)); do
    word=${COMP_WORDS[i]}
    local touching=0
    if [[ -n ${COMP_LINE-} ]]; then
      [[ $rest == [[:blank:]]* ]] || touching=1
      rest=${rest#*"$word"}
    fi
    # Never onto the program's own name: "quorvel =x" has a field "=x".
    if ((touching && n >= 1)) && [[ $word =~ ^[=:]+$ || $previous =~ ^[=:]+$ ]]; then
      _quorvel_words[n]+=$word
    else
      _quorvel_words[++n]=$word
    fi
    previous=$word
  done
  _quorvel_cur=${_quorvel_words[n]-}
  unset '_quorvel_words[n]'
}

# The word as the shell will read it, for matching: an opening quote and backslashes dropped.
_quorvel_dequote() {
  local word=$1
  [[ $word == [\'\"]* ]] && word=${word:1}
  printf '%s' "${word//\\/}"
}

# Readline replaces only the part of the word after its last COMP_WORDBREAKS character: the
# candidates, made whole, lose what comes before it.
_quorvel_reply() {
  local cur=$1 prefix='' breaks=${COMP_WORDBREAKS-}
  shift
  local pattern=
  [[ $breaks == *=* ]] && pattern+='='
  [[ $breaks == *:* ]] && pattern+=':'
  if [[ -n $pattern && $cur == *[$pattern]* ]]; then
    prefix=${cur%"${cur##*["$pattern"]}"}
  fi
  COMPREPLY=()
  local candidate
  for candidate in "$@"; do
    COMPREPLY+=("${candidate#"$prefix"}")
  done
}

# The candidates that begin with cur, letters of either case alike.
_quorvel_matching() {
  local cur=$1 candidate
  shift
  for candidate in "$@"; do
    [[ ${candidate,,} == "${cur,,}"* ]] && printf '%s\n' "$candidate"
  done
}

# The names in the current folder with one of the extensions, any case.
_quorvel_named() {
  local file extension wanted
  while IFS= read -r file; do
    [[ -f $file ]] || continue
    extension=${file##*.}
    for wanted; do
      [[ ${extension^^} == "$wanted" ]] && printf '%s\n' "$file"
    done
  done < <(compgen -G '*.*')
}

# Packet IDs of the current folder: the names of its .MSG and .REP files, any case, that are
# packet IDs the program takes (a letter or digit, then up to 7 letters, digits, "-" or "_").
_quorvel_packet_ids() {
  local file id
  declare -A seen=()
  while IFS= read -r file; do
    id=${file%.*}
    [[ $id =~ ^[A-Za-z0-9][A-Za-z0-9_-]{0,7}$ ]] || continue
    [[ -n ${seen[${id^^}]-} ]] && continue
    seen[${id^^}]=1
    printf '%s\n' "$id"
  done < <(_quorvel_named MSG REP)
}

# Group lists of the current folder: "#name" for every name.grp, any case. The conference field
# is split at blanks, so a name with one cannot be given.
_quorvel_group_lists() {
  local file name
  while IFS= read -r file; do
    name=${file%.*}
    [[ -n $name && $name != *[[:space:]]* ]] && printf '#%s\n' "$name"
  done < <(_quorvel_named GRP)
}

# File names that begin with cur, folders among them to go into; readline quotes them and adds
# the "/" of a folder.
_quorvel_files() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$1")
}

_quorvel() {
  local options=(-q --quiet -n --dry-run --no-qwke --charset= --rep --board= --board --no-board
    --reply-to --utf8 --headers -h --help --version --)
  local charsets=(cp437 utf-8 utf8 cp1252 windows-1252 latin1 iso-8859-1)
  local _quorvel_words _quorvel_cur
  _quorvel_split
  local cur
  cur=$(_quorvel_dequote "$_quorvel_cur")

  # Where the cursor is: the value of an option, or which of the six fields. Options come before
  # the fields and, as exact words, after all six of them; "--" ends them.
  local i word field=0 ended=0 value=
  for ((i = 1; i < ${#_quorvel_words[@]}; i++)); do
    word=${_quorvel_words[i]}
    if ((!ended && (field == 0 || field >= 6))); then
      case $word in
        --) ended=1 ;;
        --board | --reply-to)
          if ((i + 1 < ${#_quorvel_words[@]})); then i=$((i + 1)); else value=$word; fi
          ;;
        -?*) ;;
        *) field=$((field + 1)) ;;  # the text file, or after the six fields the private marker
      esac
    else
      field=$((field + 1))
    fi
  done

  case $value in
    --board) _quorvel_files "$cur" ;;
    --reply-to) COMPREPLY=() ;;  # a message number
  esac
  [[ -n $value ]] && return

  local candidates=()
  if ((!ended && (field == 0 || field >= 6))) && [[ $cur == -* ]]; then
    case $cur in
      --charset=*)
        local charset
        for charset in "${charsets[@]}"; do candidates+=("--charset=$charset"); done
        mapfile -t candidates < <(_quorvel_matching "$cur" "${candidates[@]}")
        ;;
      --board=*)
        _quorvel_files "${cur#--board=}"
        candidates=("${COMPREPLY[@]/#/--board=}")
        ;;
      --reply-to=*) ;;
      *)
        mapfile -t candidates < <(compgen -W "${options[*]}" -- "$cur")
        # An option that ends in "=" waits for its value: no blank after it.
        [[ ${#candidates[@]} -eq 1 && ${candidates[0]} == *= ]] && compopt -o nospace 2>/dev/null
        ;;
    esac
    _quorvel_reply "$cur" "${candidates[@]}"
    return
  fi
  case $field in
    0) _quorvel_files "$cur" ;;
    1)
      mapfile -t candidates < <(_quorvel_packet_ids)
      mapfile -t COMPREPLY < <(_quorvel_matching "$cur" "${candidates[@]}")
      ;;
    5)
      mapfile -t candidates < <(_quorvel_group_lists)
      mapfile -t COMPREPLY < <(_quorvel_matching "$cur" "${candidates[@]}")
      # A word that begins with "#" is a comment to the shell: readline quotes it as a file name.
      ((${#COMPREPLY[@]})) && compopt -o filenames 2>/dev/null
      ;;
    *) COMPREPLY=() ;;
  esac
}

_quorvel_show() {
  local options=(--check --remove --export --json -n --dry-run -h --help --version --)
  local _quorvel_words _quorvel_cur
  _quorvel_split
  local cur
  cur=$(_quorvel_dequote "$_quorvel_cur")

  # Options come only in front of the names: a later "--check" is a file of that name.
  local i names=0
  for ((i = 1; i < ${#_quorvel_words[@]} && !names; i++)); do
    case ${_quorvel_words[i]} in
      --remove | --export)
        if ((i + 1 == ${#_quorvel_words[@]})); then
          COMPREPLY=()  # a message number
          return
        fi
        i=$((i + 1))
        ;;
      -?*) [[ ${_quorvel_words[i]} == -- ]] && names=1 ;;
      *) names=1 ;;
    esac
  done

  if ((!names)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
    return
  fi
  # Packets and reply archives, any case, and folders to find them in.
  _quorvel_files "$cur"
  local file extension kept=()
  for file in "${COMPREPLY[@]}"; do
    extension=${file##*.}
    [[ -d $file || ${extension^^} == MSG || ${extension^^} == REP ]] && kept+=("$file")
  done
  COMPREPLY=("${kept[@]}")
}

complete -F _quorvel quorvel
complete -F _quorvel_show quorvel-show
