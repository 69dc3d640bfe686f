# bash completion for korvel; the names of settings and readings come from
# the tool itself, so they never fall behind it.
_korvel() {
    local cur prev words cword
    _init_completion || return
    local commands="idn status set get ramp trigger abort monitor raw"
    local i command=""
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
            -r|--resource|--timeout) ((i++)) ;;
            -*) ;;
            *) command="${words[i]}"; break ;;
        esac
    done
    case "$prev" in
        -r|--resource|--timeout|-i|--interval|-n|--count|-t|--time) return ;;
        --csv) _filedir; return ;;
    esac
    if [[ -z "$command" ]]; then
        COMPREPLY=($(compgen -W "$commands -r --resource --timeout --json --help" -- "$cur"))
        return
    fi
    case "$command" in
        set|get)
            if ((cword == i + 1)); then
                COMPREPLY=($(compgen -W "$(korvel names "$command" 2>/dev/null)" -- "$cur"))
            elif [[ "$command" == set && "${words[i+1]}" =~ ^(output|lanled)$ ]]; then
                COMPREPLY=($(compgen -W "on off" -- "$cur"))
            elif [[ "$command" == set && "${words[i+1]}" == protection ]]; then
                COMPREPLY=($(compgen -W "normal volt curr" -- "$cur"))
            fi ;;
        ramp) ((cword == i + 1)) && COMPREPLY=($(compgen -W "volt curr" -- "$cur")) ||
                  COMPREPLY=($(compgen -W "--time --triggered" -- "$cur")) ;;
        trigger) COMPREPLY=($(compgen -W "volt curr both ramp" -- "$cur")) ;;
        monitor) COMPREPLY=($(compgen -W "--interval --count --csv" -- "$cur")) ;;
    esac
}
complete -F _korvel korvel
