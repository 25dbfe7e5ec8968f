# bash completion for kordex: its options, the subcommands sim, run, recipe
# and record with theirs, the sim verbs and their sockets and faults, the
# device names of kordex --list-devices (MFR:NAME), and files.
#
# Bash splits the words of a command line at ':' and '=' too, so the words
# are put back together first: INTEL:27C040 and --card=sim are one word here.
# A reply is then given without what bash keeps in front of the word it
# replaces (everything up to the last ':' or '=').

# The words of the line up to the one completed, put back together:
# sets _kordex_words and _kordex_cur.
_kordex_join_words() {
  _kordex_words=()
  local i word
  for ((i = 0; i <= COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((${#_kordex_words[@]} > 1)) && [[ $word =~ ^[:=]+$ || ${COMP_WORDS[i - 1]} =~ ^[:=]+$ ]]; then
      _kordex_words[-1]+=$word
    else
      _kordex_words+=("$word")
    fi
  done
  _kordex_cur=${_kordex_words[-1]}
}

# Replies: each of the words given that starts with the word completed.
_kordex_offer() {
  local word
  for word in "$@"; do
    [[ $word == "$_kordex_cur"* ]] && COMPREPLY+=("$word")
  done
}

# Replies: PREFIX followed by each file (or, with -d, directory) whose name
# starts with what follows PREFIX in the word completed.
_kordex_offer_files() {
  local kind=-f
  if [[ $1 == -d ]]; then
    kind=-d
    shift
  fi
  local prefix=$1 name
  compopt -o filenames 2>/dev/null
  while IFS= read -r name; do
    COMPREPLY+=("$prefix$name")
  done < <(compgen "$kind" -- "${_kordex_cur#"$prefix"}")
}

# The device names of the catalogue, MFR:NAME, from the kordex being
# completed (asked once a shell).
_kordex_devices() {
  if [[ -z ${_kordex_device_names+set} ]]; then
    local program=${_kordex_words[0]} mfr name
    command -v "$program" >/dev/null 2>&1 || program=kordex
    _kordex_device_names=()
    while IFS=$'\t' read -r _ mfr _ name _; do
      _kordex_device_names+=("$mfr:$name")
    done < <("$program" --list-devices 2>/dev/null | tail -n +2)
  fi
  printf '%s\n' "${_kordex_device_names[@]}"
}

_kordex_offer_devices() {
  local prefix=$1 device
  while IFS= read -r device; do
    [[ $prefix$device == "$_kordex_cur"* ]] && COMPREPLY+=("$prefix$device")
  done < <(_kordex_devices)
}

# The value of an option, the whole word being --name=VALUE; 0 when the
# option is one whose values are known here.
_kordex_option_value() {
  local name=${_kordex_cur%%=*}
  local prefix=$name=
  case $name in
    --card) _kordex_offer --card=sim --card=ports ;;
    --sim-speed) _kordex_offer --sim-speed=real --sim-speed=virtual ;;
    --sim-dir) _kordex_offer_files -d "$prefix" ;;
    --drive)
      if [[ ${_kordex_cur#"$prefix"} == [A-Za-z]:* ]]; then
        _kordex_offer_files -d "${_kordex_cur:0:${#prefix}+2}"
      else
        _kordex_offer "$prefix"{C,D,E,F,G,H}:
        compopt -o nospace 2>/dev/null
      fi
      ;;
    --lpt)
      if [[ ${_kordex_cur#"$prefix"} == [1-3]:* ]]; then
        _kordex_offer_files "${_kordex_cur:0:${#prefix}+2}"
      else
        _kordex_offer "$prefix"{1,2,3}:
        compopt -o nospace 2>/dev/null
      fi
      ;;
    --device) _kordex_offer_devices "$prefix" ;;
    --algorithm) _kordex_offer "$prefix"{INTL,QUICK,INTR,FLASH,NSCMOS} ;;
    --mode) _kordex_offer "$prefix"{normal,split2,split4,divide2,divide4,even,odd,hilo} ;;
    --format) _kordex_offer "$prefix"{bin,intel,motorola} ;;
    --fill) _kordex_offer "$prefix"{00,ff,keep} ;;
    --json) _kordex_offer "$prefix-"; _kordex_offer_files "$prefix" ;;
    --recipe | --file | --record) _kordex_offer_files "$prefix" ;;
    --memory | --offset | --zone | --lot | --operator | --since | --marginal | --id) ;;
    *) return 1 ;;
  esac
  return 0
}

# Options: those that take a value are offered with their '=' and no space.
_kordex_offer_options() {
  _kordex_offer "$@"
  [[ ${COMPREPLY[*]} == *= || ${COMPREPLY[*]} == *=\ * ]] && compopt -o nospace 2>/dev/null
}

# kordex sim, its words from index $1 on.
_kordex_sim() {
  # The verb and its arguments: the words after the options.
  local args=() i word
  for ((i = $1; i < ${#_kordex_words[@]} - 1; i++)); do
    word=${_kordex_words[i]}
    if ((${#args[@]} == 0)); then
      [[ $word == --sim-dir ]] && ((i++))
      [[ $word == --* ]] && continue
    fi
    args+=("$word")
  done
  if [[ ${#args[@]} -eq 0 && $_kordex_cur == -* ]]; then
    _kordex_offer_options --sim-dir= --help
    return
  fi
  case ${#args[@]} in
    0) _kordex_offer status insert erase dump load fault card press ;;
    1)
      case ${args[0]} in
        insert | erase | dump | load | fault) _kordex_offer 1 2 3 4 ;;
        card) _kordex_offer 2{0,1,2,3,4,5,6,7,8,9,A,B,C,D,E,F}0 ;;
      esac
      ;;
    2)
      case ${args[0]} in
        insert) _kordex_offer auto none; _kordex_offer_devices "" ;;
        dump | load) _kordex_offer -; _kordex_offer_files "" ;;
        fault) _kordex_offer pulses stuck no-erase dirty missing key-held none ;;
        card) _kordex_offer 0 1 ;;
      esac
      ;;
    3)
      if [[ ${args[0]} == insert && ${args[2]} == *:* ]]; then
        _kordex_offer id=
        compopt -o nospace 2>/dev/null
      fi
      ;;
  esac
}

_kordex_steps() {
  if [[ $_kordex_cur == read=* ]]; then
    _kordex_offer_files read=
  else
    _kordex_offer blank erase program verify read= auto
    [[ ${COMPREPLY[*]} == read= ]] && compopt -o nospace 2>/dev/null
  fi
}

_kordex() {
  COMPREPLY=()
  local _kordex_words _kordex_cur
  _kordex_join_words

  # The subcommand: the first word that is not an option or an option's
  # value given as the next word.
  local verb="" i word
  for ((i = 1; i < ${#_kordex_words[@]} - 1; i++)); do
    word=${_kordex_words[i]}
    case $word in
      --card | --sim-dir | --sim-speed | --drive | --lpt | --memory | --since | --marginal | --record) ((i++)) ;;
      --*) ;;
      *)
        verb=$word
        break
        ;;
    esac
  done

  # An option's value as the next word (--card sim); kordex recipe takes
  # its options as --name=VALUE only.
  local previous=${_kordex_words[-2]}
  if [[ ${#_kordex_words[@]} -gt 2 && $previous == --* && $previous != *=* && $_kordex_cur != -* &&
    $verb != recipe ]]; then
    local given=$_kordex_cur
    _kordex_cur=$previous=$given
    if _kordex_option_value; then
      COMPREPLY=("${COMPREPLY[@]#"$previous="}")
      _kordex_cur=$given
      _kordex_trim
      return
    fi
    COMPREPLY=()
    _kordex_cur=$given
  fi

  if [[ $_kordex_cur == --*=* ]] && _kordex_option_value; then
    _kordex_trim
    return
  fi

  case $verb in
    sim) _kordex_sim $((i + 1)) ;;
    run)
      if [[ $_kordex_cur == -* ]]; then
        _kordex_offer_options --recipe= --device= --algorithm= --mode= --file= --format= --offset= --fill= \
          --zone= --lot= --operator= --json= --each-start --no-record --card= --sim-dir= --sim-speed= \
          --drive= --memory= --help
      else
        _kordex_steps
      fi
      ;;
    recipe)
      if [[ $_kordex_cur == -* ]]; then
        _kordex_offer_options --file= --device= --algorithm= --mode= --zone= --format= --offset= --fill= \
          --id= --help
      else
        _kordex_steps
        _kordex_offer_files ""
      fi
      ;;
    record) _kordex_offer_options --since= --csv --marginal= --record= --help ;;
    "")
      if [[ $_kordex_cur == -* ]]; then
        _kordex_offer_options --card= --sim-dir= --sim-speed= --drive= --lpt= --memory= --list-devices \
          --help --version
      else
        _kordex_offer sim run recipe record /BW
      fi
      ;;
  esac
  _kordex_trim
}

# Drops from each reply what bash keeps in front of the word it replaces:
# the word completed up to its last character that bash splits words at.
_kordex_trim() {
  local i kept=""
  for ((i = ${#_kordex_cur} - 1; i >= 0; i--)); do
    if [[ $COMP_WORDBREAKS == *"${_kordex_cur:i:1}"* ]]; then
      kept=${_kordex_cur:0:i+1}
      break
    fi
  done
  [[ -n $kept ]] && COMPREPLY=("${COMPREPLY[@]#"$kept"}")
  return 0
}

complete -F _kordex kordex
