# zsh zsh-complete.zsh FOLDER LINE: the candidates zsh's completion system
# offers for the last word of LINE, one a line, with the completion functions
# in FOLDER. Runs an interactive zsh on a pseudo-terminal, presses Tab there
# and records what reaches compadd in a file.
zmodload zsh/zpty || exit 2
folder=$1 line=$2
record=$(mktemp) || exit 2
zpty -b complete zsh -f -i
zpty -w complete "PS1='' RPROMPT=''; fpath=(${(q)folder} \$fpath); autoload -Uz compinit && compinit -u -D"
zpty -w complete "__record=${(q)record}"
# Calls that only ask for matches (-O, -A, -D) offer nothing.
zpty -w complete 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a __hits
  builtin compadd -A __hits "$@"
  (( $#__hits )) && print -rl -- $__hits >>$__record
  builtin compadd "$@"
}'
zpty -w complete 'comppostfuncs=(__done); __done() { print -r -- "<done>" >>$__record; }; bindkey "^I" complete-word'
zpty -n -w complete "$line"$'\t'
for i in {1..200}; do
  grep -qx '<done>' $record && break
  sleep 0.1
  while zpty -r -t complete chunk; do :; done
done
zpty -d complete
if ! grep -qx '<done>' $record; then
  print -u2 "zsh did not finish completing \"$line\""
  rm -f -- $record
  exit 2
fi
grep -vx '<done>' $record
rm -f -- $record
