# fish completion for quillmark-cli

complete -c quillmark-cli -s h -l help -d 'Show a summary of the options'
complete -c quillmark-cli -l version -d 'Show the version'
complete -c quillmark-cli -l upper -d 'Change the tags to upper case (the default)'
complete -c quillmark-cli -l lower -d 'Change the tags to lower case'
complete -c quillmark-cli -l names-only -d 'Change tag and attribute names only'
complete -c quillmark-cli -l ext -x -d 'Extension (or pattern) of the files taken from folders' \
    -a '(__quillmark_cli_ext)'
complete -c quillmark-cli -l output -x -a '(__fish_complete_directories)' -d 'Save the converted files into DIR'
complete -c quillmark-cli -l keep-subfolders -d 'With --output: keep the subfolders of a folder'
complete -c quillmark-cli -l in-place -d 'Replace each file by its converted text'
complete -c quillmark-cli -l check -d 'List the files that would change; exit 1 if any'
complete -c quillmark-cli -l diff -d 'Print a unified diff of what would change'
complete -c quillmark-cli -l dry-run -d 'Write nothing; list what would be written where'
complete -c quillmark-cli -l follow -d 'Follow links to folders during a walk'
complete -c quillmark-cli -l jobs -x -a '(seq 1 (nproc 2>/dev/null; or echo 4))' -d 'Convert on N threads'
complete -c quillmark-cli -l quiet -d 'No progress display and no summary'
complete -c quillmark-cli -l files-from -r -F -d 'Read the paths from FILE (- for standard input)'
complete -c quillmark-cli -l null -d 'Paths read and listed end in NUL characters'

# --ext takes a comma list: complete its last item.
function __quillmark_cli_ext
    set -l token (commandline -ct)
    set -l head (string match -r '^.*,' -- $token)
    for extension in htm html xhtml shtml xht php asp jsp txt xml svg '*'
        printf '%s%s\n' "$head" $extension
    end
end
