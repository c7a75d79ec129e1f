complete -c tool -n "__fish_use_subcommand" -l socket -d 'Where it listens' -r -F
complete -c tool -n "__fish_use_subcommand" -s h -l help -d 'Print help'
complete -c tool -n "__fish_use_subcommand" -s V -l version -d 'Print version'
complete -c tool -n "__fish_use_subcommand" -f -a "logs" -d 'Read logs'
complete -c tool -n "__fish_use_subcommand" -f -a "configure" -d 'Edit the file'
complete -c tool -n "__fish_use_subcommand" -f -a "group" -d 'Groups leaves'
complete -c tool -n "__fish_use_subcommand" -f -a "completions" -d 'Print a completion script'
complete -c tool -n "__fish_use_subcommand" -f -a "help" -d 'Print this message or the help of the given subcommand(s)'
complete -c tool -n "__fish_seen_subcommand_from logs" -s n -l lines -d 'How many lines' -r
complete -c tool -n "__fish_seen_subcommand_from logs" -s b -l boot -d 'Which boot' -r
complete -c tool -n "__fish_seen_subcommand_from logs" -l json
complete -c tool -n "__fish_seen_subcommand_from logs" -l socket -d 'Where it listens' -r -F
complete -c tool -n "__fish_seen_subcommand_from logs" -s h -l help -d 'Print help'
complete -c tool -n "__fish_seen_subcommand_from configure" -l file -d 'The file' -r -F
complete -c tool -n "__fish_seen_subcommand_from configure" -l list -d 'List and exit'
complete -c tool -n "__fish_seen_subcommand_from configure" -l json -d 'With `--list`, JSON [for bundles]'
complete -c tool -n "__fish_seen_subcommand_from configure" -l quiet
complete -c tool -n "__fish_seen_subcommand_from configure" -l socket -d 'Where it listens' -r -F
complete -c tool -n "__fish_seen_subcommand_from configure" -s h -l help -d 'Print help'
complete -c tool -n "__fish_seen_subcommand_from group; and not __fish_seen_subcommand_from leaf look help" -l socket -d 'Where it listens' -r -F
complete -c tool -n "__fish_seen_subcommand_from group; and not __fish_seen_subcommand_from leaf look help" -s h -l help -d 'Print help'
complete -c tool -n "__fish_seen_subcommand_from group; and not __fish_seen_subcommand_from leaf look help" -f -a "leaf" -d 'A leaf'
complete -c tool -n "__fish_seen_subcommand_from group; and not __fish_seen_subcommand_from leaf look help" -f -a "look" -d 'Look somewhere'
complete -c tool -n "__fish_seen_subcommand_from group; and not __fish_seen_subcommand_from leaf look help" -f -a "help" -d 'Print this message or the help of the given subcommand(s)'
complete -c tool -n "__fish_seen_subcommand_from group; and __fish_seen_subcommand_from leaf" -l socket -d 'Where it listens' -r -F
complete -c tool -n "__fish_seen_subcommand_from group; and __fish_seen_subcommand_from leaf" -s h -l help -d 'Print help'
complete -c tool -n "__fish_seen_subcommand_from group; and __fish_seen_subcommand_from look" -l socket -d 'Where it listens' -r -F
complete -c tool -n "__fish_seen_subcommand_from group; and __fish_seen_subcommand_from look" -s h -l help -d 'Print help'
complete -c tool -n "__fish_seen_subcommand_from completions" -l socket -d 'Where it listens' -r -F
complete -c tool -n "__fish_seen_subcommand_from completions" -s h -l help -d 'Print help'
complete -c tool -n "__fish_seen_subcommand_from completions" -f -a "bash zsh"
