# bash completion for korvel. The names of settings and readings and the
# words a setting takes come from the tool itself (`korvel names set|get`,
# `korvel names set SETTING`), so they never fall behind it.
# Needs nothing beyond bash.
_korvel() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="idn status set get ramp trigger abort monitor run raw find"
    local i command="" at=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        case "${COMP_WORDS[i]}" in
            -r|--resource|--timeout) ((i++)) ;;
            -*) ;;
            *) command=${COMP_WORDS[i]}; at=$i; break ;;
        esac
    done
    case "$prev" in
        -r|--resource|--timeout|-i|--interval|-n|--count|-t|--time|--repeat) return ;;
        --csv|--log) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
    if [[ -z "$command" ]]; then
        COMPREPLY=($(compgen -W "$commands -r --resource --timeout --json --help" -- "$cur"))
        return
    fi
    local tool=${COMP_WORDS[0]}
    case "$command" in
        set|get)
            if ((COMP_CWORD == at + 1)); then
                COMPREPLY=($(compgen -W "$("$tool" names "$command" 2>/dev/null)" -- "$cur"))
            elif [[ "$command" == set && COMP_CWORD -eq at+2 ]]; then
                COMPREPLY=($(compgen -W "$("$tool" names set "${COMP_WORDS[at+1]}" 2>/dev/null)" -- "$cur"))
            fi ;;
        ramp)
            if ((COMP_CWORD == at + 1)); then
                COMPREPLY=($(compgen -W "volt curr" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "--time --triggered" -- "$cur"))
            fi ;;
        trigger) COMPREPLY=($(compgen -W "$("$tool" names set trigger 2>/dev/null)" -- "$cur")) ;;
        monitor) COMPREPLY=($(compgen -W "--interval --count --csv" -- "$cur")) ;;
        run)
            if [[ "$cur" == -* ]]; then
                COMPREPLY=($(compgen -W "--repeat --hold --log" -- "$cur"))
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi ;;
    esac
}
complete -F _korvel korvel
