# bash completion for kivosfx                              -*- shell-script -*-
# Installed as share/bash-completion/completions/kivosfx. Commands, their
# options (read from each command's --help), option values, and
# the entries of the archive for `list`, `test`, `extract` and `cat`.

# A command's options (the overview's without one) as its --help page lists
# them, the page being made from the program's own option table: every
# name into `options` (long before short), those that take a value also
# into `valued`. Both are the caller's locals.
_kivosfx_read_options() {
    options=() valued=()
    local line label part names parts i
    while IFS= read -r line; do
        [[ $line =~ ^\ {2,6}(-([^ ]|\ [^ ])*) ]] || continue
        label=${BASH_REMATCH[1]}
        if [[ $label == "-1 ... -9" ]]; then
            for ((i = 1; i <= 9; i++)); do options+=("-$i"); done
            continue
        fi
        names=()
        IFS=, read -ra parts <<<"$label"
        for part in "${parts[@]}"; do
            part=${part# }
            names=("${part%%[= ]*}" "${names[@]}")
        done
        options+=("${names[@]}")
        # "--jobs=N", or a short option alone with its value ("-T FILE").
        [[ $label == *=* || ($label == *\ * && $label != *,*) ]] && valued+=("${names[@]}")
    done < <("${COMP_WORDS[0]}" "$@" --help 2>/dev/null)
}

# The commands, as the overview lists them.
_kivosfx_commands() {
    local line
    while IFS= read -r line; do
        [[ $line =~ ^\ \ ([a-z]+)\  ]] && echo "${BASH_REMATCH[1]}"
    done < <("${COMP_WORDS[0]}" --help 2>/dev/null)
}

# The paths of an archive's entries, as extract writes them.
_kivosfx_entries() {
    [[ -f $1 ]] || return
    "${COMP_WORDS[0]}" list --json -- "$1" 2>/dev/null |
        sed -n 's/^ *{"path": "\([^"\\]*\)".*/\1/p'
}

# Of the paths on standard input, those that go on from $1, one level at a
# time as file names complete: "docs/" for everything below docs, each once.
_kivosfx_one_level() {
    local path rest
    local -A seen=()
    while IFS= read -r path; do
        [[ $path == "$1"* ]] || continue
        rest=${path#"$1"}
        [[ -n $rest ]] || continue
        [[ $rest == */?* ]] && path=$1${rest%%/*}/
        [[ -n ${seen[$path]} ]] && continue
        seen[$path]=1
        printf '%s\n' "$path"
    done
}

_kivosfx() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local i command="" archive="" positional=0 dashdash=""

    # The command, and for extract and cat the archive already named. With
    # '=' in COMP_WORDBREAKS (bash's default) "--title=T" arrives as three
    # words: "--title", "=" and "T".
    local skip="" options=() valued=()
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
            if [[ $word != -* ]]; then
                command=$word
                _kivosfx_read_options "$command"
            fi
            continue
        fi
        if [[ -n $dashdash || $word != -* ]]; then
            # The value of the option before it.
            [[ -z $dashdash && " ${valued[*]} " == *" ${COMP_WORDS[i - 1]} "* ]] && continue
            ((positional++))
            [[ $positional -eq 1 ]] && archive=$word
        elif [[ $word == -- ]]; then
            dashdash=1
        fi
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            _kivosfx_read_options
            COMPREPLY=($(compgen -W "${options[*]}" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(_kivosfx_commands)" -- "$cur"))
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
        --language)
            COMPREPLY=($(compgen -W "auto ja en" -- "$value"))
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
    # An option whose value is of no kind named above: a file, most likely.
    if [[ -n $option && " ${valued[*]} " == *" $option "* ]]; then
        COMPREPLY=($(compgen -f -- "$value"))
        COMPREPLY=("${COMPREPLY[@]/#/$keep}")
        return
    fi

    if [[ -z $dashdash && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${options[*]} --" -- "$cur"))
        return
    fi
    case $command in
        help)
            [[ $positional -eq 0 ]] && COMPREPLY=($(compgen -W "$(_kivosfx_commands)" -- "$cur"))
            ;;
        list | test | extract | cat)
            if [[ $positional -eq 0 ]]; then
                COMPREPLY=($(compgen -f -- "$cur"))
            else
                local IFS=$'\n'
                COMPREPLY=($(_kivosfx_entries "$archive" | _kivosfx_one_level "$cur"))
                # A folder goes on to what is in it, as with file names.
                [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]] && compopt -o nospace 2>/dev/null
            fi
            ;;
        *)
            COMPREPLY=($(compgen -f -- "$cur"))
            ;;
    esac
}

complete -o filenames -o bashdefault -F _kivosfx kivosfx
