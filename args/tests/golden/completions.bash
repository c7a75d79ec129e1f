_tool() {
    local i cur prev opts cmd skip
    COMPREPLY=()
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    cmd="tool"
    skip=0

    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${skip} == 1 ]]; then
            skip=0
            continue
        fi
        case "${cmd},${COMP_WORDS[i]}" in
            tool,logs)
                cmd="tool__logs"
                continue
                ;;
            tool,configure)
                cmd="tool__configure"
                continue
                ;;
            tool,group)
                cmd="tool__group"
                continue
                ;;
            tool,completions)
                cmd="tool__completions"
                continue
                ;;
            tool,help)
                cmd="tool__help"
                continue
                ;;
            tool__group,leaf)
                cmd="tool__group__leaf"
                continue
                ;;
            tool__group,look)
                cmd="tool__group__look"
                continue
                ;;
            tool__group,help)
                cmd="tool__group__help"
                continue
                ;;
        esac
        case "${COMP_WORDS[i]}" in
            --boot|--file|--lines|--socket|-b|-n)
                skip=1
                ;;
        esac
    done

    case "${cmd}" in
        tool)
            opts="--socket -h --help -V --version logs configure group completions help"
            case "${prev}" in
                --socket)
                    COMPREPLY=($(compgen -f -- "${cur}"))
                    return 0
                    ;;
            esac
            COMPREPLY=($(compgen -W "${opts}" -- "${cur}"))
            return 0
            ;;
        tool__logs)
            opts="-n --lines -b --boot --json --socket -h --help"
            case "${prev}" in
                --lines|-n)
                    COMPREPLY=()
                    return 0
                    ;;
                --boot|-b)
                    COMPREPLY=()
                    return 0
                    ;;
                --socket)
                    COMPREPLY=($(compgen -f -- "${cur}"))
                    return 0
                    ;;
            esac
            COMPREPLY=($(compgen -W "${opts}" -- "${cur}"))
            return 0
            ;;
        tool__configure)
            opts="--file --list --json --quiet --socket -h --help"
            case "${prev}" in
                --file)
                    COMPREPLY=($(compgen -f -- "${cur}"))
                    return 0
                    ;;
                --socket)
                    COMPREPLY=($(compgen -f -- "${cur}"))
                    return 0
                    ;;
            esac
            COMPREPLY=($(compgen -W "${opts}" -- "${cur}"))
            return 0
            ;;
        tool__group)
            opts="--socket -h --help leaf look help"
            case "${prev}" in
                --socket)
                    COMPREPLY=($(compgen -f -- "${cur}"))
                    return 0
                    ;;
            esac
            COMPREPLY=($(compgen -W "${opts}" -- "${cur}"))
            return 0
            ;;
        tool__group__leaf)
            opts="--socket -h --help"
            case "${prev}" in
                --socket)
                    COMPREPLY=($(compgen -f -- "${cur}"))
                    return 0
                    ;;
            esac
            COMPREPLY=($(compgen -W "${opts}" -- "${cur}"))
            return 0
            ;;
        tool__group__look)
            opts="--socket -h --help"
            case "${prev}" in
                --socket)
                    COMPREPLY=($(compgen -f -- "${cur}"))
                    return 0
                    ;;
            esac
            COMPREPLY=($(compgen -W "${opts}" -- "${cur}"))
            return 0
            ;;
        tool__completions)
            opts="--socket -h --help bash zsh"
            case "${prev}" in
                --socket)
                    COMPREPLY=($(compgen -f -- "${cur}"))
                    return 0
                    ;;
            esac
            COMPREPLY=($(compgen -W "${opts}" -- "${cur}"))
            return 0
            ;;
    esac
}

complete -F _tool -o bashdefault -o default tool
