#!/usr/bin/env bash
# The people list in the real program under Xvfb, watched from outside with xvfb_probe.py,
# each input timed until the screen shows its frame: a search keystroke (a letter typed, then
# erased), numbers typed digit by digit (each digit shows people not shown before) and a
# selection click on a card, beside a bare window of the same size repainted whole on a key
# and on a click in the same run. The back end is brivana-server on loopback with generated
# people (photos as often as the demo people have them); the window fills the virtual screen.
#
#   bench/xvfb_personas.sh [WxH] [people] [count]     (default 1920x1080 100000 20)
#
# Pin it to a few cores to see a small machine: taskset -c 0-3 bench/xvfb_personas.sh; on a
# busy machine run it under `nice -n -15`. BRIVANA_BENCH_SHOT=FILE saves the settled screen;
# BRIVANA_BENCH_PERF=FILE records the program with perf while it is typed into;
# BRIVANA_BENCH_LOG=FILE keeps what the program wrote to its standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRIVANA_BUILD_DIR:-$root/build}
size=${1:-1920x1080}
people=${2:-100000}
count=${3:-20}
width=${size%x*}
height=${size#*x}

if [ -z "${BRIVANA_BENCH_INNER:-}" ]; then
  cmake --build "$build" --target bench_bare_window brivana brivana-server App >/dev/null
  exec env BRIVANA_BENCH_INNER=1 xvfb-run -a -s "-screen 0 ${size}x24" \
    dbus-run-session -- "$0" "$@"
fi

probe=(/usr/bin/python3 "$root/bench/xvfb_probe.py")
work=$(mktemp -d /tmp/brivana-xvfb.XXXXXX)
server=
app=
cleanup() {
  for p in $app $server; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  [ -z "${BRIVANA_BENCH_LOG:-}" ] || cp "$work/app.log" "$BRIVANA_BENCH_LOG" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

. "$root/bench/bench_env.sh"
bench_home "$work"

bench_server "$build" "$work" "$people"

# Signed in with curl, the cookie left where the program keeps it, started on Personas.
prefs=$XDG_CONFIG_HOME/Brivana/Brivana/preferences.ini
bench_sign_in "$work/jar"
mkdir -p "$(dirname "$prefs")"
printf '[General]\nsession_cookie=%s\nstart_tab_all_index=1\n' "$cookie" >"$prefs"
chmod 600 "$prefs"

# Places on the screen, as the people screen lays itself out at these widths: the search field,
# the selection button, the first card and a band across the first row of cards through the
# names.
case "$width" in
1280) field_y=181 select_x=1000 select_y=102 card_x=150 card_y=284 ;;
*) field_y=181 select_x=1636 select_y=102 card_x=211 card_y=284 ;;
esac
field_x=$((width / 2))
band=0,$((card_y - 32)),$width,20
# Typed into the search: a letter that changes the first row.
key=${BRIVANA_BENCH_KEY:-m}

window_up() {
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 && return 0
    sleep 0.1
  done
  echo "no window named $1" >&2
  exit 1
}

"$build/bench/bench_bare_window" --stay "$size" &
app=$!
bare=$(window_up bare)
xdotool windowmove "$bare" 0 0 windowsize "$bare" "$width" "$height"
PROBE_WINDOW=bare "${probe[@]}" settle 1
xdotool mousemove $((width / 2)) $((height / 2))
bare_keys=$(PROBE_WINDOW=bare "${probe[@]}" keys "$count" "$band")
bare_clicks=$(PROBE_WINDOW=bare "${probe[@]}" clicks "$count" $((width / 2)) $((height / 2)) "$band")
kill "$app"
wait "$app" 2>/dev/null || true

"$build/bin/brivana" --base-url "$base" >"$work/app.log" 2>&1 &
app=$!
win=$(window_up "Brivana App")
xdotool windowmove "$win" 0 0 windowsize "$win" "$width" "$height"
# The list is read, indexed and shown, and its photos have arrived.
"${probe[@]}" settle 3 180
[ -z "${BRIVANA_BENCH_SHOT:-}" ] || import -window root "$BRIVANA_BENCH_SHOT"

xdotool mousemove "$field_x" "$field_y" click 1
sleep 0.5
perf=
if [ -n "${BRIVANA_BENCH_PERF:-}" ]; then
  perf record -q -F 2000 -p "$app" -o "$BRIVANA_BENCH_PERF" 2>/dev/null &
  perf=$!
  sleep 1
fi
keys=$("${probe[@]}" keys "$count" "$band" "$key")
# Numbers typed digit by digit (phones and documents): each digit shows rows not shown before.
typing=$("${probe[@]}" typing "$band" 4821 7395 2064 5170 8632)
if [ -n "$perf" ]; then
  kill -INT "$perf"
  wait "$perf" || true
fi
xdotool mousemove "$field_x" "$field_y" click 1 key ctrl+a BackSpace
sleep 1
xdotool mousemove "$select_x" "$select_y" click 1
"${probe[@]}" settle 1
[ -z "${BRIVANA_BENCH_SHOT:-}" ] || import -window root "${BRIVANA_BENCH_SHOT%.png}-select.png"
# The card with its check box.
clicks=$("${probe[@]}" clicks "$count" "$card_x" "$card_y" "40,$((card_y - 40)),260,80")

echo "$people people, ${size}, $count of each (ms from the input until the frame shows)"
echo "search keystroke:"
sed 's/^/  /' <<<"$keys"
echo "numbers typed digit by digit, then erased:"
sed 's/^/  /' <<<"$typing"
echo "bare window, key:"
sed 's/^/  /' <<<"$bare_keys"
echo "selection click:"
sed 's/^/  /' <<<"$clicks"
echo "bare window, click:"
sed 's/^/  /' <<<"$bare_clicks"
