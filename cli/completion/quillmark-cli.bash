# bash completion for quillmark-cli                        -*- shell-script -*-

_quillmark_cli()
{
    local cur prev words cword split=false
    if declare -F _init_completion >/dev/null; then
        _init_completion -s || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
    fi

    case $prev in
        -h | --help | --version)
            return
            ;;
        --ext)
            # A comma list completes its last item.
            local head="" item=$cur
            if [[ $cur == *,* ]]; then
                head=${cur%,*},
                item=${cur##*,}
            fi
            # "*" (every file) is offered quoted, so that the shell does not expand it.
            mapfile -t COMPREPLY < <(compgen -P "$head" -W 'htm html xhtml shtml xht php asp jsp txt xml svg \\*' -- "$item")
            return
            ;;
        --output)
            if declare -F _filedir >/dev/null; then
                _filedir -d
            else
                mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            fi
            return
            ;;
        --jobs)
            local cores
            cores=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 4)
            mapfile -t COMPREPLY < <(compgen -W "$(seq 1 "$cores")" -- "$cur")
            return
            ;;
        --files-from)
            if declare -F _filedir >/dev/null; then
                _filedir
            else
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            fi
            [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
            return
            ;;
    esac

    "$split" && return

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '-h --help --version --upper --lower --names-only --ext --output
            --keep-subfolders --in-place --check --diff --dry-run --follow --jobs --quiet
            --files-from --null' -- "$cur")
        return
    fi

    if declare -F _filedir >/dev/null; then
        _filedir
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
} &&
    complete -F _quillmark_cli quillmark-cli

# ex: filetype=sh
