# bash completion for tavrel-filter: options, their values, and workbooks or folders.
_tavrel_filter() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local options="--sheet --column --min-size --as-shown --keep-format --json --dry-run --list-changes --jobs --output-dir --lang --help --version"

    # "--opt=value" arrives as "--opt", "=", "value" in COMP_WORDS
    if [[ $cur == "=" ]]; then
        cur=""
    elif [[ $prev == "=" && COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi

    case $prev in
        --lang)
            mapfile -t COMPREPLY < <(compgen -W "zh en" -- "$cur")
            return 0
            ;;
        --output-dir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return 0
            ;;
        --sheet | --column | --min-size | --jobs)
            return 0
            ;;
    esac

    local word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        [[ $word == "--" ]] && break
    done
    if [[ $cur == -* && $word != "--" ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return 0
    fi

    # folders and workbooks in any letter case, without Office lock files (~$book.xlsx) and
    # the copies this tool wrote (book_已过滤.xlsx), which a folder's walk skips too
    compopt -o filenames 2>/dev/null
    COMPREPLY=()
    local path name
    while IFS= read -r path; do
        if [[ -d $path ]]; then
            COMPREPLY+=("$path")
            continue
        fi
        name=${path##*/}
        [[ $name == '~$'* || $name == *_已过滤* ]] && continue
        case ${path,,} in
            *.xlsx | *.xlsm | *.xltx | *.xltm) COMPREPLY+=("$path") ;;
        esac
    done < <(compgen -f -- "$cur")
}
complete -F _tavrel_filter tavrel-filter
