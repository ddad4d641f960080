#!/usr/bin/env bash
# A section's first opening in the real program under Xvfb at 1920x1080, watched from outside
# with bench/xvfb_probe.py: each run starts the program afresh on "Ajustes" against the
# development server with generated people, opens the drawer and clicks a section's entry,
# and times the click until the content area first shows something new (the section under
# the drawer's closing scrim), with the longest stall of the user-interface thread from the
# click until 200 ms after that frame. With the list caches on disk (filled by a first run
# that opens every list) and with none. Beside each run, the idle pings' median is the floor
# of this machine. Prints every run, then the median and the 90th percentile of each case.
#
#   bench/secciones_xvfb.sh [runs]        (default 8)
#   BRIVANA_BENCH_PEOPLE=100000           generated people
#   BRIVANA_BENCH_SECTIONS="0 1"          section indices (0 "Inicio" ... 6 "Ajustes")
#   BRIVANA_BENCH_CPUS=4-7                the cores of the program, the X server and the probe
#   BRIVANA_BENCH_PROGRAMS="DIR DIR2"     folders holding `brivana` and its libraries (default
#                                         build/bin), taken in turn run by run: two builds
#                                         compared under the same load
#
# The drawer's entries are clicked where the wide layout puts them at this size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRIVANA_BUILD_DIR:-$root/build}
runs=${1:-8}
people=${BRIVANA_BENCH_PEOPLE:-100000}
cpus=${BRIVANA_BENCH_CPUS:-4-7}

if [ -z "${BRIVANA_BENCH_INNER:-}" ]; then
  cmake --build "$build" --target brivana brivana-server App >/dev/null
  exec env BRIVANA_BENCH_INNER=1 dbus-run-session -- taskset -c "$cpus" "$0" "$@"
fi

work=$(mktemp -d /tmp/brivana-secciones.XXXXXX)
xvfb= server= app=
cleanup() {
  for p in $app $server $xvfb; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

. "$root/bench/bench_env.sh"
bench_home "$work"

# A display of its own that the X server picks free: a shared one would take other runs' frames.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(tr -d '\n' <"$work/display")

bench_server "$build" "$work" "$people"

# Signed in with curl; the program starts on "Ajustes", so every other section is a first
# opening.
prefs=$XDG_CONFIG_HOME/Brivana/Brivana/preferences.ini
bench_sign_in "$work/jar"
mkdir -p "$(dirname "$prefs")"
printf '[General]\nsession_cookie=%s\nstart_tab_all_index=6\n' "$cookie" >"$work/prefs.ini"

probe=$root/bench/xvfb_probe.py
cachedir=$XDG_CACHE_HOME/Brivana/Brivana
# The drawer's menu button, and the centre of a section's entry in the open drawer.
menu=(28 32)
entry_y() { echo $((219 + 46 * $1)); }
# The content area right of the drawer's panel.
region=700,150,400,200

programs=(${BRIVANA_BENCH_PROGRAMS:-$build/bin})
program=${programs[0]}
start_app() {
  cp "$work/prefs.ini" "$prefs"
  chmod 600 "$prefs"
  "$program/brivana" --base-url "$base" >>"$work/app.log" 2>&1 &
  app=$!
  local wid=
  for _ in $(seq 400); do
    wid=$(xdotool search --onlyvisible --name '^Brivana App$' 2>/dev/null | head -1) || true
    [ -n "$wid" ] && break
    sleep 0.05
  done
  [ -n "$wid" ] || { echo "no window" >&2; tail -20 "$work/app.log" >&2; exit 1; }
  xdotool windowmove "$wid" 0 0 windowsize "$wid" 1920 1080
  # The sections behind "Ajustes" are made and have loaded.
  sleep "${BRIVANA_BENCH_SETTLE:-6}"
}
stop_app() {
  kill "$app"
  wait "$app" 2>/dev/null || true
  app=
}
pick() {
  xdotool mousemove "${menu[@]}" click 1
  sleep 0.6
  xdotool mousemove 87 "$(entry_y "$1")" click 1
}

# A first run opens every list and leaves its cache.
start_app
for section in 1 3 2 4 5; do
  pick "$section"
  sleep 12
done
sleep 5
stop_app
cp -a "$cachedir" "$work/cache"

results=$work/results
for section in ${BRIVANA_BENCH_SECTIONS:-0 1}; do
  for mode in cached none; do
    for _ in $(seq "$runs"); do
      for p in "${!programs[@]}"; do
        program=${programs[$p]}
        rm -rf "$cachedir"
        [ "$mode" = cached ] && cp -a "$work/cache" "$cachedir"
        start_app
        floor=$(/usr/bin/python3 "$probe" ping 1)
        xdotool mousemove "${menu[@]}" click 1
        sleep 0.6
        shown=$(/usr/bin/python3 "$probe" change 87 "$(entry_y "$section")" "$region" 5 ||
          echo "click shown=-1 stall=-1")
        echo "program=$p section=$section $mode $shown floor: $floor" | tee -a "$results"
        sleep 1
        stop_app
      done
    done
  done
done

python3 - "$results" <<'PY'
import collections, re, sys
shown, stall = collections.defaultdict(list), collections.defaultdict(list)
for line in open(sys.argv[1]):
    m = re.search(r"program=(\d+) section=(\d) (\w+) click shown=([\d.-]+) stall=([\d.-]+)", line)
    if m and float(m[4]) >= 0:
        shown[(m[1], m[2], m[3])].append(float(m[4]))
        stall[(m[1], m[2], m[3])].append(float(m[5]))
def spread(v):
    v = sorted(v)
    return v[len(v) // 2], v[min(len(v) - 1, int(0.9 * len(v)))]
for key in sorted(shown):
    (m, p), (sm, sp) = spread(shown[key]), spread(stall[key])
    print(f"program {key[0]}, section {key[1]}, {key[2]:6s}: click to first frame median {m:.1f} p90 {p:.1f} ms;"
          f" longest stall median {sm:.1f} p90 {sp:.1f} ms (n={len(shown[key])})")
PY
