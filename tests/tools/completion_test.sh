#!/usr/bin/env bash
# The bash completion offers what the tool takes: subcommands, and the names
# of settings and readings as the tool itself lists them.
#   completion_test.sh COMPLETION-SCRIPT KORVEL
set -euo pipefail
source "$1"
tool=$2
failures=0

# complete WORDS... : the candidates for the last word.
complete_words() {
    COMP_WORDS=("$tool" "$@")
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMPREPLY=()
    _korvel
    echo "${COMPREPLY[*]}"
}

expect() {
    local expected=$1; shift
    local got
    got=$(complete_words "$@")
    if [[ "$got" != "$expected" ]]; then
        echo "korvel $*<TAB>: expected [$expected], got [$got]" >&2
        failures=$((failures + 1))
    fi
}

expect "status set" s
expect "meas-volt meas-curr" get meas
expect "meas-volt meas-curr" -r TCPIP0::h::1::SOCKET get meas
expect "volt volt-avg" set vo
expect "on off" set output ""
expect "normal volt curr" set protection ""
expect "volt curr" ramp ""
expect "--time --triggered" ramp volt 12 --t
expect "" --timeout ""
expect "find" fi
[[ $failures -eq 0 ]] && echo "completion: all cases passed"
exit $((failures > 0))
