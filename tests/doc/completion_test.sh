#!/usr/bin/env bash
# The bash completion of kordex, called as bash calls it: for each line of
# the table the words are split as bash splits them (at blanks, and at ':'
# and '=', which are in COMP_WORDBREAKS), the completion function runs with
# COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT set, and its replies must
# be the table's, in any order. Device names come from the built kordex.
#
#   completion_test.sh KORDEX COMPLETION
set -uo pipefail
kordex=$(realpath "$1")
completion=$(realpath "$2")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir images
: >chip.bin
: >job.hex
# The kordex completed is the one on the PATH, as for a user.
mkdir bin
ln -s "$kordex" bin/kordex
PATH="$scratch/bin:$PATH"

COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
# shellcheck source=/dev/null
source "$completion"

# Splits $1 into COMP_WORDS as bash does for a cursor at its end.
split_line() {
  COMP_WORDS=()
  local line=$1 word="" i c
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ $c == " " ]]; then
      [[ -n $word ]] && COMP_WORDS+=("$word")
      word=""
    elif [[ $c == [:=] ]]; then
      if [[ -n $word && $word != +([:=]) ]]; then
        COMP_WORDS+=("$word")
        word=""
      fi
      word+=$c
    else
      [[ $word == +([:=]) ]] && COMP_WORDS+=("$word") && word=""
      word+=$c
    fi
  done
  COMP_WORDS+=("$word")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
}
shopt -s extglob

failures=0
cases=0
check() {
  local line=$1 want=$2
  cases=$((cases + 1))
  split_line "$line"
  local previous=""
  ((COMP_CWORD > 0)) && previous=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  _kordex kordex "${COMP_WORDS[COMP_CWORD]}" "$previous" 2>/dev/null
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs echo)
  want=$(printf '%s\n' $want | sort | xargs echo)
  if [[ $got != "$want" ]]; then
    printf 'FAIL: "%s"\n  want: %s\n  got:  %s\n' "$line" "$want" "$got"
    failures=$((failures + 1))
  fi
}

intel="27513/C513 27C100 27010/C010 27C010A 27011/C011 27C020 27C040 27C080 28F010"
intel_full=$(printf 'INTEL:%s ' $intel)

# The options and the subcommands, and the values of options.
check "kordex --ca" "--card="
check "kordex --card=" "sim ports"
check "kordex --card=p" "ports"
check "kordex --card s" "sim"
check "kordex --sim-speed=" "real virtual"
check "kordex --list" "--list-devices"
check "kordex r" "run recipe record"
check "kordex --sim-dir=im" "images"
check "kordex --sim-dir im" "images"
check "kordex --drive=D:im" "images"
check "kordex --lpt=" "1: 2: 3:"
check "kordex --lpt=2:ch" "chip.bin"
check "kordex --memory " ""

# kordex sim: the verbs, after the options before or after sim, and their
# arguments.
check "kordex sim " "status insert erase dump load fault card press"
check "kordex --sim-dir=images sim d" "dump"
check "kordex --sim-dir images sim d" "dump"
check "kordex sim --sim-dir=images e" "erase"
check "kordex sim --sim-dir images e" "erase"
check "kordex sim --" "--sim-dir= --help"
check "kordex sim insert " "1 2 3 4"
check "kordex sim fault 3 " "pulses stuck no-erase dirty missing key-held none"
check "kordex sim fault 3 n" "no-erase none"
check "kordex sim fault 3 pulses " ""
check "kordex sim card 2A" "2A0"
check "kordex sim card 2A0 " "0 1"
check "kordex sim dump 2 " "- chip.bin images job.hex bin"
check "kordex sim load 4 j" "job.hex"
check "kordex sim press " ""

# Device names: the colon splits the word for bash, and some names hold '/'.
check "kordex sim insert 2 a" "auto"
check "kordex sim insert 2 INT" "$intel_full"
check "kordex sim insert 2 INTEL" "$intel_full"
check "kordex sim insert 2 INTEL:" "$intel"
check "kordex sim insert 2 INTEL:27C0" "27C010A 27C020 27C040 27C080"
check "kordex sim insert 2 INTEL:27010/" "27010/C010"
check "kordex sim insert 2 AMD/MMI:28" "28F010"
check "kordex sim insert 2 TOSHIBA:54/" "54/H1000 54/H1001"
check "kordex sim insert 2 MXIC:MX27C/" "MX27C/L1000"
check "kordex sim insert 2 NOSUCH" ""
check "kordex sim insert 3 HITACHI:28F101 " "id="
check "kordex sim insert 3 auto " ""

# kordex run and kordex recipe: steps, options, their values, files.
check "kordex run " "blank erase program verify read= auto"
check "kordex run read=c" "chip.bin"
check "kordex run --device=INTEL:27C04" "27C040"
check "kordex run --device INTEL:27C04" "27C040"
check "kordex run --device=TOSHIBA:57/H" "57/H1000 57/H1001"
check "kordex run --mode=s" "split2 split4"
check "kordex run --algorithm=Q" "QUICK"
check "kordex run --format=" "bin intel motorola"
check "kordex run --file=j" "job.hex"
check "kordex run --json=" "- chip.bin images job.hex bin"
check "kordex run --each" "--each-start"
check "kordex run --no-record au" "auto"
check "kordex recipe job.toml --i" "--id="
check "kordex recipe job.toml --fill=" "00 ff keep"
check "kordex recipe jo" "job.hex"

# kordex record.
check "kordex record --" "--since= --csv --marginal= --record= --help"
check "kordex record --record=ch" "chip.bin"
check "kordex --since=2026-01-01 record --c" "--csv"

# What the program itself names: the options of each command's synopsis in
# its --help, the choices listed there (--card=sim|ports), and the algorithms
# and modes that kordex run's refusals list. An option or a value added to
# kordex without its completion fails here.
synopsis() {
  "$kordex" "$@" --help | awk 'NR == 1 || (/^ / && $1 != "kordex") { print; next } { exit }'
}
for command in "" sim run recipe record; do
  # shellcheck disable=SC2086 # no command is kordex itself
  check "kordex $command --" "$({ synopsis $command | grep -o -- '--[a-z][a-z-]*=\?'; echo --help; } | sort -u)"
  # shellcheck disable=SC2086
  for choices in $(synopsis $command | grep -oE -- '--[a-z-]+=[a-z0-9]+(\|[a-z0-9]+)+'); do
    check "kordex $command ${choices%%=*}=" "$(tr '|' ' ' <<<"${choices#*=}")"
  done
done
refused_choices() {
  "$kordex" run --sim-dir="$scratch/no-bench" --no-record "$1" blank 2>&1 >/dev/null |
    sed 's/.*\(one of\| or\) //; s/,//g'
}
check "kordex run --algorithm=" "$(refused_choices --algorithm=X)"
check "kordex run --mode=" "$(refused_choices --mode=X)"

echo "$((cases - failures)) passed, $failures failed"
((failures == 0))
