# bash completion of morvane-cli: its commands, options, engine families
# and the serial ports this computer has.

_morvane_cli_families="M154R83 M154E2 M797E2 M797E3 J51R83 J51E2 J72E2 VS51R83 VS51E2 M73E3 OBD2"

# The ports morvane-cli itself lists (the device and its /dev/serial/by-id
# names), and the simulated car.
_morvane_cli_ports()
{
    local ports
    ports=$(command morvane-cli ports 2>/dev/null | awk '{print $1}')
    printf '%s\n' sim $ports
}

_morvane_cli()
{
    local cur prev words cword
    _init_completion 2>/dev/null || {
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    }
    local commands="ports check detect ident live codes clear-codes raw report history help"
    local options="--port --adapter --family --json --gaz --latency --lang --history --help --version"
    local command="" w
    for w in "${words[@]:1:cword-1}"; do
        case " $commands " in *" $w "*) command=$w; break ;; esac
    done

    case $prev in
    --port)
        mapfile -t COMPREPLY < <(compgen -W "$(_morvane_cli_ports)" -- "$cur")
        return ;;
    --adapter)
        mapfile -t COMPREPLY < <(compgen -W "kline elm327" -- "$cur")
        return ;;
    --family)
        mapfile -t COMPREPLY < <(compgen -W "$_morvane_cli_families" -- "$cur")
        return ;;
    --lang)
        mapfile -t COMPREPLY < <(compgen -W "ru en" -- "$cur")
        return ;;
    --history)
        mapfile -t COMPREPLY < <(compgen -W "off" -f -- "$cur")
        return ;;
    --csv | --export)
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return ;;
    --interval | --duration | --latency | --car)
        return ;;
    esac

    case $command in
    live) options+=" --interval --duration --csv --lines" ;;
    report) options+=" --interval --duration --csv" ;;
    raw) options+=" --no-init" ;;
    history) options+=" --car --export" ;;
    help)
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    elif [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    elif [[ $command == report ]]; then
        mapfile -t COMPREPLY < <(compgen -f -X '!*.pdf' -o plusdirs -- "$cur")
    fi
}
complete -F _morvane_cli morvane-cli
