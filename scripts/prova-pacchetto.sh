#!/usr/bin/env bash
# Checks the Debian package of one architecture: scripts/prova-pacchetto.sh [amd64|arm64] builds
# it (scripts/pacchetto.sh), then
#   - dpkg-deb -c lists exactly the program, the two units and the two documentation files;
#   - lintian reports no error;
#   - systemd-analyze verify passes on both units and security --offline=yes rates the service
#     at most 2.0 (the exposure is printed);
#   - as root, for this machine's architecture, and only when lettore is not already installed
#     here: dpkg -i creates the account, the group and the data folder (lettore, 0700) and starts
#     nothing; removal disables the timer and keeps the folder; purge removes the folder.
# Exits non-zero at the first failed check.
set -euo pipefail
cd "$(dirname "$0")/.."

arch="${1:-amd64}"
pacchetto=$(bash scripts/pacchetto.sh "$arch" | tail -1)
echo "Pacchetto: $pacchetto ($(stat -c %s "$pacchetto") byte)"
lavoro=$(mktemp -d)
trap 'rm -rf "$lavoro"' EXIT
errore() { echo "ERRORE: $*" >&2; exit 1; }

# The file list, without dates and sizes.
dpkg-deb -c "$pacchetto" | awk '{print $1, $2, $6}' >"$lavoro/elenco"
cat >"$lavoro/atteso" <<'FINE'
drwxr-xr-x root/root ./lib/
drwxr-xr-x root/root ./lib/systemd/
drwxr-xr-x root/root ./lib/systemd/system/
-rw-r--r-- root/root ./lib/systemd/system/lettore.service
-rw-r--r-- root/root ./lib/systemd/system/lettore.timer
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/lettore
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/lettore/
-rw-r--r-- root/root ./usr/share/doc/lettore/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/lettore/copyright
FINE
diff -u "$lavoro/atteso" "$lavoro/elenco" || errore "contenuto del pacchetto diverso"
dpkg-deb -f "$pacchetto" Architecture | grep -qx "$arch" || errore "architettura sbagliata"
dpkg-deb -f "$pacchetto" Depends
dpkg-deb -x "$pacchetto" "$lavoro/radice"
file -b "$lavoro/radice/usr/bin/lettore"

lintian --fail-on error "$pacchetto" 2>&1 | grep -v '^running with root privileges' || true
lintian --fail-on error "$pacchetto" >/dev/null 2>&1 || errore "lintian riporta errori"

# The units against systemd's own, in a tree that also holds the programs they start.
cp -a /lib/systemd/system/. "$lavoro/radice/lib/systemd/system/"
mkdir -p "$lavoro/radice/bin"
cp /bin/chown "$lavoro/radice/bin/chown"
systemd-analyze verify --root="$lavoro/radice" \
  "$lavoro/radice/lib/systemd/system/lettore.service" \
  "$lavoro/radice/lib/systemd/system/lettore.timer" || errore "systemd-analyze verify"
esposizione=$(systemd-analyze security --offline=yes --root="$lavoro/radice" \
  "$lavoro/radice/lib/systemd/system/lettore.service" 2>&1 | sed -n 's/.*Overall exposure level for lettore.service: //p')
echo "Esposizione di lettore.service: $esposizione"
awk -v e="${esposizione%% *}" 'BEGIN { exit !(e != "" && e <= 2.0) }' || errore "esposizione oltre 2.0"

if [ "$(id -u)" -ne 0 ] || [ "$arch" != "$(dpkg --print-architecture)" ]; then
  echo "Installazione con dpkg saltata (serve root e l'architettura $arch)"
  exit 0
fi
if dpkg-query -W -f='${Status}' lettore 2>/dev/null | grep -q 'installed'; then
  echo "Installazione con dpkg saltata: lettore è già installato su questa macchina"
  exit 0
fi
# An account left by an earlier purge stays by design (Debian keeps system users); a folder must
# not be there, or the checks below would prove nothing.
[ ! -e /var/lib/lettore ] || errore "/var/lib/lettore esiste già: installazione non provata"
# Whatever happens from here on, the machine is left without the package.
trap 'dpkg --purge lettore >/dev/null 2>&1 || true; rm -rf "$lavoro"' EXIT
# Its dependencies are those of the build (scripts/dipendenze.sh) and adduser.
dpkg -i "$pacchetto" >"$lavoro/dpkg.log" 2>&1 || { cat "$lavoro/dpkg.log"; errore "dpkg -i non riuscito"; }
getent group lettore >/dev/null || errore "gruppo lettore mancante"
riga=$(getent passwd lettore) || errore "utente lettore mancante"
IFS=: read -r _ _ uid _ _ casa shell <<<"$riga"
((uid < 1000)) || errore "lettore non è un utente di sistema (uid $uid)"
[ "$shell" = /usr/sbin/nologin ] || errore "shell di lettore: $shell"
[ ! -e "$casa" ] || errore "lettore ha una cartella personale: $casa"
[ "$(stat -c '%U:%G %a' /var/lib/lettore)" = "lettore:lettore 700" ] ||
  errore "cartella dati: $(stat -c '%U:%G %a' /var/lib/lettore)"
for f in /usr/bin/lettore /lib/systemd/system/lettore.service /lib/systemd/system/lettore.timer; do
  [ -f "$f" ] || errore "$f mancante"
done
[ ! -e /etc/systemd/system/timers.target.wants/lettore.timer ] || errore "timer attivato dall'installazione"
/usr/bin/lettore versione
# The installed program takes the service's folder as its data folder.
aiuto=$(/usr/bin/lettore --help 2>&1 || true)
grep -q '^Cartella dati: /var/lib/lettore$' <<<"$aiuto" || errore "cartella dati predefinita"

# What `lettore installa` leaves (a configuration, the timer's link) and removal takes away.
echo '{}' >/var/lib/lettore/lettore.json
systemctl enable lettore.timer >/dev/null 2>&1 || true
[ -L /etc/systemd/system/timers.target.wants/lettore.timer ] || errore "systemctl enable offline"
dpkg -r lettore >/dev/null
[ ! -e /usr/bin/lettore ] || errore "/usr/bin/lettore resta dopo la rimozione"
[ ! -e /etc/systemd/system/timers.target.wants/lettore.timer ] || errore "timer ancora attivo dopo la rimozione"
[ -f /var/lib/lettore/lettore.json ] || errore "la rimozione ha tolto la configurazione"
dpkg --purge lettore >/dev/null
[ ! -e /var/lib/lettore ] || errore "/var/lib/lettore resta dopo l'eliminazione completa"
echo "dpkg -i, -r e --purge: utente, gruppo, cartella e file come previsto"
