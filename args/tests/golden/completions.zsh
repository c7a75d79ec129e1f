#compdef tool

autoload -U is-at-least

_tool() {
    typeset -A opt_args
    typeset -a _arguments_options
    local ret=1

    if is-at-least 5.2; then
        _arguments_options=(-s -S -C)
    else
        _arguments_options=(-s -C)
    fi

    local context curcontext="$curcontext" state line
_arguments "${_arguments_options[@]}" : \
'--socket=[Where it listens]:socket:_files' \
'-h[Print help]' \
'--help[Print help]' \
'-V[Print version]' \
'--version[Print version]' \
":: :_tool_commands" \
"*::: :->tool" \
&& ret=0
    case $state in
    (tool)
        words=($line[1] "${words[@]}")
        (( CURRENT += 1 ))
        curcontext="${curcontext%:*:*}:tool-command-$line[1]:"
        case $line[1] in
            (logs)
_arguments "${_arguments_options[@]}" : \
'-n+[How many lines]:lines:_default' \
'--lines=[How many lines]:lines:_default' \
'-b+[Which boot]:boot:_default' \
'--boot=[Which boot]:boot:_default' \
'--json[]' \
'--socket=[Where it listens]:socket:_files' \
'-h[Print help]' \
'--help[Print help]' \
':SERVICE -- Which service:_default' \
&& ret=0
;;
            (configure)
_arguments "${_arguments_options[@]}" : \
'--file=[The file]:file:_files' \
'--list[List and exit]' \
'--json[With `--list`, JSON \[for bundles\]]' \
'--quiet[]' \
'--socket=[Where it listens]:socket:_files' \
'-h[Print help]' \
'--help[Print help]' \
&& ret=0
;;
            (group)
_arguments "${_arguments_options[@]}" : \
'--socket=[Where it listens]:socket:_files' \
'-h[Print help]' \
'--help[Print help]' \
":: :_tool__group_commands" \
"*::: :->tool-group" \
&& ret=0
    case $state in
    (tool-group)
        words=($line[1] "${words[@]}")
        (( CURRENT += 1 ))
        curcontext="${curcontext%:*:*}:tool-group-command-$line[1]:"
        case $line[1] in
            (leaf)
_arguments "${_arguments_options[@]}" : \
'--socket=[Where it listens]:socket:_files' \
'-h[Print help]' \
'--help[Print help]' \
'*:IDS -- Some ids:_default' \
&& ret=0
;;
            (look)
_arguments "${_arguments_options[@]}" : \
'--socket=[Where it listens]:socket:_files' \
'-h[Print help]' \
'--help[Print help]' \
':X -- :_default' \
':Y -- :_default' \
&& ret=0
;;
        esac
    ;;
esac
;;
            (completions)
_arguments "${_arguments_options[@]}" : \
'--socket=[Where it listens]:socket:_files' \
'-h[Print help]' \
'--help[Print help]' \
':SHELL -- bash or zsh:(bash zsh)' \
&& ret=0
;;
        esac
    ;;
esac
}

(( $+functions[_tool_commands] )) ||
_tool_commands() {
    local commands; commands=(
'logs:Read logs' \
'configure:Edit the file' \
'group:Groups leaves' \
'completions:Print a completion script' \
'help:Print this message or the help of the given subcommand(s)' \
    )
    _describe -t commands 'tool commands' commands "$@"
}

(( $+functions[_tool__group_commands] )) ||
_tool__group_commands() {
    local commands; commands=(
'leaf:A leaf' \
'look:Look somewhere' \
'help:Print this message or the help of the given subcommand(s)' \
    )
    _describe -t commands 'tool group commands' commands "$@"
}

if [ "$funcstack[1]" = "_tool" ]; then
    _tool "$@"
else
    compdef _tool tool
fi
