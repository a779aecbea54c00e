#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it, checks the installed
# files, desktop entries and icons, then uses it as a person would: as an ordinary user,
# under Xvfb, it starts the program from its desktop entry's command, with the tile service
# socket-activated as the package's user units describe, downloads a small area and checks
# the tiles; then it removes the package and checks that the user's files are untouched.
# Run as root (it installs and removes the package); it changes nothing else on the machine
# but a user "qvcheck" that it creates when missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
say() { printf '== %s\n' "$*"; }
fail() { printf 'FAILED: %s\n' "$*" >&2; exit 1; }

"$top/scripts/setup.sh"
"$top/scripts/setup.sh" "$top/scripts/packages-check.txt"
"$top/scripts/build.sh" >/dev/null

say "package"
rm -f "$top"/build/quorvane_*.deb
(cd "$top/build" && cpack -G DEB >/dev/null)
deb=$(ls "$top"/build/quorvane_*_amd64.deb)
echo "$deb"
dpkg-deb -f "$deb" Package Version Depends

say "lintian"
lintian --tag-display-limit 0 "$deb" || true

say "install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null
app=/opt/quorvane
for f in quorvane tileserver mapviewer combine ini/config.ini help/help.html blankimg/blank.jpg icons/quorvane.png help/help_en.html \
         translations/windows_en.qm translations/viewer_en.qm translations/combine_en.qm translations/core_en.qm; do
  [ -e "$app/$f" ] || fail "missing $app/$f"
done
echo "program folder: $(cd $app && ls | tr '\n' ' ')"
for pair in quorvane:quorvane mapviewer:quorvane-viewer combine:quorvane-combine \
            tileserver:quorvane-tileserver quorvane-cli:quorvane-cli; do
  [ "$(readlink "/usr/bin/${pair#*:}")" = "$app/${pair%%:*}" ] || fail "${pair#*:} is not on the PATH"
done
runuser -u nobody -- quorvane-cli --help | grep -q '^usage: quorvane-cli' || fail "quorvane-cli --help"
# The installed English texts are found: a refusal under an English locale has no Chinese in it.
if LANG=en_US.UTF-8 runuser -u nobody -- quorvane-cli run 2>&1 | grep -qP '[\x{4e00}-\x{9fff}]'; then
  fail "quorvane-cli speaks Chinese under an English locale"
fi
for page in quorvane quorvane-viewer quorvane-combine quorvane-tileserver quorvane-cli; do
  title=$(echo "$page" | tr a-z A-Z)
  zcat "/usr/share/man/man1/$page.1.gz" | grep -q "^.TH $title 1" || fail "$page's manual page"
done
echo "every command on the PATH, each with its manual page"
for d in /usr/share/applications/quorvane*.desktop; do
  desktop-file-validate "$d" || fail "$d does not validate"
  echo "valid: $d"
done
for size in 16 24 32 48 64 128 256; do
  for icon in quorvane quorvane-mapviewer quorvane-combine; do
    [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "icon $icon at $size missing"
  done
done
echo "icons: 7 sizes of 3 icons"
grep -q 'application/x-quorvane-project' /usr/share/mime/packages/quorvane-project.xml || fail "MIME type missing"
[ -f /usr/lib/systemd/user/quorvane-tileserver.socket ] || fail "socket unit missing"
[ -L /etc/systemd/user/sockets.target.wants/quorvane-tileserver.socket ] || fail "socket not enabled"
echo "tile service socket enabled for every user's session"

say "a user's first download"
id qvcheck >/dev/null 2>&1 || useradd -m -s /bin/bash qvcheck
home=$(getent passwd qvcheck | cut -d: -f6)
rm -rf "$home/vexa" "$home/.config/quorvane" "$home/kept"
# Files of an earlier project that the removal must leave alone.
runuser -u qvcheck -- mkdir -p "$home/kept/Old"
runuser -u qvcheck -- cp "$app/blankimg/blank.jpg" "$home/kept/Old/1_1.jpg"
runuser -u qvcheck -- sh -c "printf '[AREA]\r\n' > '$home/kept/Old.vexa'"
kept=$(cd "$home/kept" && find . -type f -exec sha256sum {} + | sort)

# The socket as the user unit opens it; the service as the unit starts it, on first use.
listen=$(sed -n 's/^ListenStream=//p' /usr/lib/systemd/user/quorvane-tileserver.socket)
exec_start=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/user/quorvane-tileserver.service)
work=$(mktemp -d /tmp/qvcheck.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
runuser -u qvcheck -- systemd-socket-activate -l "$listen" $exec_start --verbose > "$work/service.log" 2>&1 &
pids+=($!)
display=:97
Xvfb $display -ac -screen 0 1024x768x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo -display $display >/dev/null 2>&1 && break; sleep 0.1; done
command=$(sed -n 's/^Exec=//p' /usr/share/applications/quorvane.desktop)
runuser -u qvcheck -- env DISPLAY=$display HOME="$home" $command > "$work/app.log" 2>&1 &
pids+=($!)
win=""
for _ in $(seq 100); do
  win=$(DISPLAY=$display xdotool search --name '^Quorvane 3.0$' 2>/dev/null | head -n 1) && [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "the main window did not appear"
echo "main window up: $(DISPLAY=$display xdotool getwindowname "$win")"
# Controls at their places as the window lays them out (src/app/MainWindowPlaces.h, read by
# scripts/window-places.sh), in its client area: below the menu bar, whose height is what
# the window has above the client area and its status bar.
places=$("$top/scripts/window-places.sh")
centre() { awk -v n="$1" '$1 == n { print $6, $7 }' <<< "$places"; }
eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$win")"
menu=$((HEIGHT - $(awk '$1 == "kStatusBar" { print $3 + $5 }' <<< "$places")))
click() {  # control: click at its centre
  local x y
  read -r x y <<< "$(centre "$1")"
  [ -n "$y" ] || fail "no place for $1 in src/app/MainWindowPlaces.h"
  DISPLAY=$display xdotool mousemove --window "$win" "$x" $((menu + y)) click "${@:2}" 1
}
field() {  # control text: click into the field, replace its text
  click "$1" --repeat 3
  DISPLAY=$display xdotool key ctrl+a BackSpace
  DISPLAY=$display xdotool type --delay 20 "$2"
}
field kLeftLongitudeEdit "121.50"
field kRightLongitudeEdit "121.53"
field kTopLatitudeEdit "25.03"
field kBottomLatitudeEdit "25.00"
field kProjectNameEdit "FirstJob"
click kDownloadButton   # 下載
for _ in $(seq 300); do
  grep -q '下載完成\.' "$home/vexa/FirstJob_log.txt" 2>/dev/null && break
  sleep 0.2
done
grep -q '下載完成\.' "$home/vexa/FirstJob_log.txt" 2>/dev/null || fail "the job did not finish"
tiles=$(find "$home/vexa/FirstJob" -name '*.jpg' | wc -l)
blank=$(find "$home/vexa/FirstJob" -name '*.jpg' -exec cmp -s {} "$app/blankimg/blank.jpg" \; -print | wc -l)
served=$(grep -c ' -> 200 ' "$work/service.log" || true)
echo "downloaded $tiles tiles ($blank blank); the socket-activated service answered $served requests with 200"
[ "$tiles" -gt 0 ] && [ "$blank" -eq 0 ] && [ "$served" -ge "$tiles" ] || fail "tiles did not come from the service"
file "$(find "$home/vexa/FirstJob" -name '*.jpg' | head -n 1)"
[ -f "$home/.config/quorvane/config.ini" ] && echo "settings: the user's own copy $(stat -c '%a %U' "$home/.config/quorvane/config.ini")"
for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done

say "remove"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q quorvane >/dev/null
[ ! -e "$app/quorvane" ] || fail "program still installed"
[ ! -e /etc/systemd/user/sockets.target.wants/quorvane-tileserver.socket ] || fail "socket still enabled"
[ "$(cd "$home/kept" && find . -type f -exec sha256sum {} + | sort)" = "$kept" ] || fail "user files changed"
[ -f "$home/vexa/FirstJob.vexa" ] || fail "the new project was removed"
echo "package removed; the user's projects and settings are untouched"
# Installed again after a removal, the socket is enabled again.
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null
[ -L /etc/systemd/user/sockets.target.wants/quorvane-tileserver.socket ] || fail "socket not enabled after a reinstall"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q quorvane >/dev/null
[ ! -e /etc/systemd/user/sockets.target.wants/quorvane-tileserver.socket ] || fail "socket still enabled after a purge"
echo "installed again after the removal: the socket enabled again; purged: gone"
say "all checks passed"
