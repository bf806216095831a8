#!/bin/sh
# Stand-in for the Windows commands schtasks, icacls, takeown and net, and for systemctl (called
# by full path), in the tests (each of those names is a link to this script). Every call appends
# one line to $SOSTITUTI_DIR/chiamate: the command's name and each argument, separated by tabs. The definition file handed to
# "schtasks ... /XML file" is copied to $SOSTITUTI_DIR/definizione.xml while it still exists.
#
# The answer is chosen by the test through files in $SOSTITUTI_DIR/risposte, named after the call:
# the command's name, "-", and its first option without "/" and without what follows ":" (so
# schtasks-Create, schtasks-Delete, schtasks-Run, icacls-inheritance, icacls-reset, takeown-F,
# and plain "net"). <name>.uscita is printed (on standard output, and <name>.errori on the error
# stream); <name>.stato is the exit status (0 when missing).
nome=$(basename "$0")
cartella=${SOSTITUTI_DIR:?SOSTITUTI_DIR non impostata}

chiave=$nome
for a in "$@"; do
  case $a in
    /*/*) ;;  # a path, not an option
    /?*)
      v=${a#/}
      chiave="$nome-${v%%:*}"
      break
      ;;
  esac
done

riga=$nome
for a in "$@"; do riga=$(printf '%s\t%s' "$riga" "$a"); done
printf '%s\n' "$riga" >>"$cartella/chiamate"

prossimo=
for a in "$@"; do
  if [ "$prossimo" = xml ]; then
    if [ -f "$a" ]; then cp "$a" "$cartella/definizione.xml"; fi
    prossimo=
  fi
  [ "$a" = /XML ] && prossimo=xml
done

risposte=$cartella/risposte
[ -f "$risposte/$chiave.uscita" ] && cat "$risposte/$chiave.uscita"
[ -f "$risposte/$chiave.errori" ] && cat "$risposte/$chiave.errori" >&2
stato=0
[ -f "$risposte/$chiave.stato" ] && stato=$(cat "$risposte/$chiave.stato")
exit "$stato"
