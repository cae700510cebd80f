# bash completion for kivosfx                              -*- shell-script -*-
# Installed as share/bash-completion/completions/kivosfx. Commands, their
# options (the same as each command's --help lists), option values, and
# the entries of the archive for `list`, `test`, `extract` and `cat`.

_kivosfx_options() {
    local common="--help -h"
    case $1 in
        list) echo "--json --codepage $common" ;;
        test) echo "--jobs -j --codepage $common" ;;
        extract) echo "--directory -C --keep-old-files -k --keep-damaged --force --preserve-permissions -p --verbose -v --jobs -j --codepage $common" ;;
        cat) echo "--codepage $common" ;;
        create) echo "--output -o --directory -C --method -m -1 -2 -3 -4 -5 -6 -7 -8 -9 --jobs -j --owner $common" ;;
        build)
            echo "--output -o --stub --archive --directory -C --method -m -1 -2 -3 -4 -5 -6 -7 -8 -9" \
                "--jobs -j --owner --unchecked --title --folder --program-files --target --shortcut-name" \
                "--start-menu --desktop --send-to --run --no-settings --product-name --product-version" \
                "--company --description --copyright --icon $common"
            ;;
        help) echo "$common" ;;
    esac
}

# The paths of an archive's entries, as extract writes them.
_kivosfx_entries() {
    [[ -f $1 ]] || return
    "${COMP_WORDS[0]}" list --json -- "$1" 2>/dev/null |
        sed -n 's/^ *{"path": "\([^"\\]*\)".*/\1/p'
}

_kivosfx() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="list test extract cat build create help"
    local i command="" archive="" positional=0 dashdash=""

    # The command, and for extract and cat the archive already named. With
    # '=' in COMP_WORDBREAKS (bash's default) "--title=T" arrives as three
    # words: "--title", "=" and "T".
    local skip="" takes="-C --directory -o --output -j --jobs -m --method --codepage --stub --archive --title"
    takes+=" --folder --target --shortcut-name --start-menu --desktop --send-to --run --product-name"
    takes+=" --product-version --company --description --copyright --icon"
    for ((i = 1; i < COMP_CWORD; i++)); do
        local word=${COMP_WORDS[i]}
        if [[ -n $skip ]]; then
            skip=""
            continue
        fi
        if [[ $word == = ]]; then
            skip=1
            continue
        fi
        if [[ -z $command ]]; then
            [[ $word != -* ]] && command=$word
            continue
        fi
        if [[ -n $dashdash || $word != -* ]]; then
            case ${COMP_WORDS[i - 1]} in
                -C | --directory | -o | --output | -j | --jobs | -m | --method | --codepage | --stub | \
                    --archive | --title | --folder | --target | --shortcut-name | --start-menu | --desktop | \
                    --send-to | --run | --product-name | --product-version | --company | --description | \
                    --copyright | --icon)
                    [[ -z $dashdash ]] && continue
                    ;;
            esac
            ((positional++))
            [[ $positional -eq 1 ]] && archive=$word
        elif [[ $word == -- ]]; then
            dashdash=1
        fi
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help -h --version -V" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    # --option=value is completed on its value.
    local option=$prev value=$cur
    if [[ -n $dashdash ]]; then
        option=""
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*}
        value=${cur#*=}
    elif [[ $cur == = ]]; then
        value=""
    elif [[ $prev == = && COMP_CWORD -ge 2 ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    # Replies to "--opt=value" in one word keep the "--opt=".
    local keep=""
    [[ $cur == --*=* ]] && keep="$option="
    case $option in
        -C | --directory)
            COMPREPLY=($(compgen -d -- "$value"))
            COMPREPLY=("${COMPREPLY[@]/#/$keep}")
            return
            ;;
        -o | --output | --archive | --stub)
            COMPREPLY=($(compgen -f -- "$value"))
            COMPREPLY=("${COMPREPLY[@]/#/$keep}")
            return
            ;;
        --icon)
            COMPREPLY=($(compgen -f -X '!*.[iI][cC][oO]' -- "$value") $(compgen -d -- "$value"))
            COMPREPLY=("${COMPREPLY[@]/#/$keep}")
            return
            ;;
        -m | --method)
            COMPREPLY=($(compgen -W "lh7 lh6 lh5 lh0" -- "$value"))
            COMPREPLY=("${COMPREPLY[@]/#/$keep}")
            return
            ;;
        --start-menu | --desktop | --send-to)
            COMPREPLY=($(compgen -W "no yes fixed-no fixed-yes 0 1 2 3" -- "$value"))
            COMPREPLY=("${COMPREPLY[@]/#/$keep}")
            return
            ;;
        --codepage)
            COMPREPLY=($(compgen -W "932 shift_jis utf-8 euc-jp 936 949 950 1250 1251 1252 437 850" -- "$value"))
            COMPREPLY=("${COMPREPLY[@]/#/$keep}")
            return
            ;;
        -j | --jobs | --title | --folder | --shortcut-name | --product-name | --product-version | --company | \
            --description | --copyright)
            return
            ;;
        --target | --run)
            return
            ;;
    esac

    if [[ -z $dashdash && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_kivosfx_options "$command") --" -- "$cur"))
        return
    fi
    case $command in
        help)
            [[ $positional -eq 0 ]] && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            ;;
        list | test | extract | cat)
            if [[ $positional -eq 0 ]]; then
                COMPREPLY=($(compgen -f -- "$cur"))
            else
                local IFS=$'\n'
                COMPREPLY=($(compgen -W "$(_kivosfx_entries "$archive")" -- "$cur"))
            fi
            ;;
        *)
            COMPREPLY=($(compgen -f -- "$cur"))
            ;;
    esac
}

complete -o filenames -o bashdefault -F _kivosfx kivosfx
