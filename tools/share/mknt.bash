# bash completion for mknt: its commands, each command's options, and file
# names for the arguments that take a file.  Needs nothing but bash itself.
_mknt() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="check list dump get swap json build scan diff demo"
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return
    fi
    local range="--offset --length" names="--names --enum --strict-names --max-header"
    local options
    case ${COMP_WORDS[1]} in
    check) options="$range --json" ;;
    list) options="$range $names --json" ;;
    dump) options="$range $names --name --raw --force --key-file" ;;
    get) options="$range --format --name $names -o --output --key-file --force" ;;
    swap) options="$range -o --output --in-place --key-file --force" ;;
    json) options="$range $names -o --output --key-file" ;;
    build) options="-o --output --key-file --max-json --force --exact" ;;
    scan) options="--json $range --limit" ;;
    diff) options="$range $names --json --key-file" ;;
    demo) options="--dir --key-file --force" ;;
    *) return ;;
    esac
    case $prev in
    --offset | --length | --name | --enum | --limit | --max-json | --max-header)
        return ;;  # a number or a name: nothing to offer
    --format)
        mapfile -t COMPREPLY < <(compgen -W "s8 u8 s16 u16 s32 u32 s64 u64 char f32 f64 \
u16q16 s16q16 u8q8 s8q8" -- "$cur")
        return
        ;;
    --dir)
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options --help --version" -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}
complete -o filenames -F _mknt mknt
