#!/usr/bin/env bash
# Times start-up as whole processes (wall time and peak resident size), each round beside a
# bare Qt Widgets window started the same way: the first sign-in screen, a restored staff
# session's shell, and that shell with a large people cache on disk. Each program quits on
# its first painted frame. Prints the median wall time and peak resident size of each case
# and the bare window's median of the same rounds. The back end is the demo brivana-server
# on loopback; the cache is the demo people list repeated up to the wanted size.
#
#   bench/startup.sh [runs]      (default 9; BRIVANA_BENCH_PEOPLE=100000 sets the cache size)
#   BRIVANA_BENCH_XVFB=1 bench/startup.sh     runs under Xvfb instead of the offscreen platform
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRIVANA_BUILD_DIR:-$root/build}
runs=${1:-9}
people=${BRIVANA_BENCH_PEOPLE:-100000}

if [ -z "${BRIVANA_BENCH_INNER:-}" ]; then
  cmake --build "$build" --target bench_bare_window brivana brivana-server App >/dev/null
  # A private session bus with an unlocked keyring, as the program would find at sign-in.
  if [ -n "${BRIVANA_BENCH_XVFB:-}" ]; then
    exec env BRIVANA_BENCH_INNER=1 xvfb-run -a -s "-screen 0 1920x1080x24" \
      dbus-run-session -- "$0" "$@"
  fi
  exec env BRIVANA_BENCH_INNER=1 QT_QPA_PLATFORM=offscreen dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d /tmp/brivana-startup.XXXXXX)
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
export XDG_RUNTIME_DIR=$HOME/run
mkdir -p -m 700 "$HOME" "$XDG_RUNTIME_DIR"
printf '%s' 'brivana-bench-keyring' | gnome-keyring-daemon --unlock --components=secrets >/dev/null

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base=http://127.0.0.1:$port
"$build/server/brivana-server" --http --port "$port" --db "$work/bench.db" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  grep -q "escuchando en" "$work/server.log" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done
grep -q "escuchando en" "$work/server.log" || { echo "brivana-server did not start" >&2; exit 1; }

app=("$build/bin/brivana" --base-url "$base" --quit-after-first-frame)
prefs=$XDG_CONFIG_HOME/Brivana/Brivana/preferences.ini
cache=$XDG_CACHE_HOME/Brivana/Brivana/lists/cache_v1_personas

# One timed process; appends "seconds kilobytes" to $1: the wall time to the millisecond and
# the peak resident size, as /usr/bin/time -v reports them (which rounds to 10 ms).
measure() {
  local out=$1
  shift
  timeout 60 python3 - "$@" >>"$out" <<'PY' || exit 1
import os, subprocess, sys, time
t = time.perf_counter()
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, status, usage = os.wait4(p.pid, 0)
secs = time.perf_counter() - t
if status != 0:
    sys.exit(f"{sys.argv[1]} exited with status {status}")
print(f"{secs:.4f} {usage.ru_maxrss}")
PY
}

median() {
  python3 - "$1" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
t = statistics.median(float(r[0]) for r in rows)
m = statistics.median(int(r[1]) for r in rows) / 1024
print(f"{t * 1000:.0f} {m:.0f}")
PY
}

# Sign-in with curl and leave the cookie where the program keeps it.
sign_in() {
  local jar=$work/jar page csrf
  page=$(curl -s -c "$jar" "$base/login.php")
  csrf=$(printf '%s' "$page" | sed -n 's/.*name="csrf" *value="\([^"]*\)".*/\1/p' | head -1)
  curl -s -o /dev/null -b "$jar" -c "$jar" --data-urlencode "email=admin@brivana.test" \
    --data-urlencode "password=Brivana.Admin1" --data-urlencode "csrf=$csrf" "$base/login.php"
  local cookie
  cookie=$(awk '$6 == "PHPSESSID" { print $6 "=" $7 }' "$jar" | tail -1)
  [ -n "$cookie" ] || { echo "sign-in failed" >&2; exit 1; }
  mkdir -p "$(dirname "$prefs")"
  printf '[General]\nsession_cookie=%s\n' "$cookie" >"$prefs"
  chmod 600 "$prefs"
  printf '%s' "$cookie" >"$work/cookie"
}

write_cache() {
  mkdir -p -m 700 "$(dirname "$cache")"
  curl -s -H "Cookie: $(cat "$work/cookie")" \
    "$base/desktop/api/listar_personas.php" -o "$work/list.json"
  python3 - "$work/list.json" "$cache" "$people" <<'PY'
import copy, json, sys, time
# The demo list repeated with distinct ids, names and documents up to the wanted size.
demo = json.load(open(sys.argv[1]))["personas"]
want = int(sys.argv[3])
rows = []
for i in range(want):
    p = copy.copy(demo[i % len(demo)])
    p["id"] = i + 1
    for key in ("nombres", "apellidos"):
        if isinstance(p.get(key), str):
            p[key] = f"{p[key]} {i}"
    if isinstance(p.get("documento"), str):
        p["documento"] = str(10000000 + i)
    rows.append(p)
with open(sys.argv[2], "w") as f:
    f.write('{"ts":%d,"data":' % int(time.time() * 1000))
    json.dump(rows, f, ensure_ascii=False, separators=(",", ":"))
    f.write("}")
print(f"cache: {len(rows)} people,", end="")
PY
  chmod 600 "$cache"
  echo " $(du -m "$cache" | cut -f1) MB"
}

declare -A result bare_of
bare_window=$build/bench/bench_bare_window
# Each round times the bare window and then the case, so a change in the machine's load
# falls on both; a case is set against the bare window's median of its own rounds.
run_case() {
  local name=$1
  shift
  : >"$work/$name.txt"
  : >"$work/$name.bare.txt"
  "$@" >/dev/null 2>&1 || true # warm-up: files in the page cache, session user stored
  "$bare_window" >/dev/null 2>&1 || true
  for _ in $(seq "$runs"); do
    measure "$work/$name.bare.txt" "$bare_window"
    measure "$work/$name.txt" "$@"
  done
  result[$name]=$(median "$work/$name.txt")
  bare_of[$name]=$(median "$work/$name.bare.txt")
}

rm -f "$prefs"
run_case signin "${app[@]}"
sign_in
run_case shell "${app[@]}"
write_cache
run_case shell_cache "${app[@]}"
rm -f "$cache"

printf '%-34s %8s %8s %8s %10s\n' "case (median of $runs)" "ms" "x bare" "MB peak" "bare ms"
for name in signin shell shell_cache; do
  read -r t m <<<"${result[$name]}"
  read -r b bm <<<"${bare_of[$name]}"
  case $name in
  signin) label="first sign-in screen" ;;
  shell) label="restored session shell" ;;
  shell_cache) label="shell, $people-person cache" ;;
  esac
  printf '%-34s %8s %8.2f %8s %10s\n' "$label" "$t" "$(python3 -c "print($t / $b)")" "$m" "$b"
done
echo "bare window peak: $bm MB"
