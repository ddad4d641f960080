#!/usr/bin/env bash
# Times start-up as whole processes (wall time and peak resident size), each round beside a
# bare Qt Widgets window started the same way: the first sign-in screen, a restored staff
# session's shell, that shell with a large people cache on disk, and the shell started on
# Personas with that cache: from the launch until the cached list has painted its rows, and
# from a quit asked for at the first frame (the cache still being read) until the process
# has ended. Each program quits on the frame it waits for. Prints the median and the 90th
# percentile of each case beside the bare window's of the same rounds. The back end is the
# demo brivana-server on loopback; the cache is the demo people list repeated up to the
# wanted size. Pin it to a few cores to see a small machine: taskset -c 0-3 bench/startup.sh
#
#   bench/startup.sh [runs]      (default 9; BRIVANA_BENCH_PEOPLE=100000 sets the cache size)
#   BRIVANA_BENCH_XVFB=1 bench/startup.sh     runs under Xvfb instead of the offscreen platform
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRIVANA_BUILD_DIR:-$root/build}
runs=${1:-9}
people=${BRIVANA_BENCH_PEOPLE:-100000}

if [ -z "${BRIVANA_BENCH_INNER:-}" ]; then
  cmake --build "$build" --target bench_bare_window bench_keep_index brivana brivana-server App \
    >/dev/null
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

. "$root/bench/bench_env.sh"
bench_home "$work"

bench_server "$build" "$work"

app=("$build/bin/brivana" --base-url "$base" --quit-after-first-frame)
prefs=$XDG_CONFIG_HOME/Brivana/Brivana/preferences.ini
cache=$XDG_CACHE_HOME/Brivana/Brivana/lists/cache_v1_personas

# One timed process; appends "seconds kilobytes painted quit" to $1: the wall time to the
# millisecond, the peak resident size as /usr/bin/time -v reports it, the milliseconds from
# the launch to the frame the program says it painted, and from the quit it says it asked for
# to the process's end ("painted NS" and "quit NS" on its standard error, monotonic clock).
measure() {
  local out=$1
  shift
  timeout 60 python3 - "$@" >>"$out" <<'PY' || exit 1
import os, subprocess, sys, time
t = time.monotonic_ns()
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
err = p.stderr.read()
_, status, usage = os.wait4(p.pid, 0)
end = time.monotonic_ns()
if status != 0:
    sys.exit(f"{sys.argv[1]} exited with status {status}")
stamps = {}
for line in err.decode(errors="replace").splitlines():
    word, _, ns = line.partition(" ")
    if word in ("painted", "quit") and ns.isdigit():
        stamps.setdefault(word, int(ns))
painted = (stamps["painted"] - t) / 1e6 if "painted" in stamps else -1
quit = (end - stamps["quit"]) / 1e6 if "quit" in stamps else -1
print(f"{(end - t) / 1e9:.4f} {usage.ru_maxrss} {painted:.1f} {quit:.1f}")
PY
}

# "median p90" of column $2 (1: wall seconds as ms, 2: peak MB, 3: painted ms, 4: quit ms).
stat() {
  python3 - "$1" "$2" <<'PY'
import statistics, sys
col = int(sys.argv[2]) - 1
scale = {0: 1000, 1: 1 / 1024}.get(col, 1)
v = sorted(float(line.split()[col]) * scale for line in open(sys.argv[1]) if line.strip())
p90 = v[min(len(v) - 1, int(0.9 * len(v) + 0.5) - 1)] if v else 0
print(f"{statistics.median(v):.0f} {p90:.0f}")
PY
}

# Sign-in with curl and leave the cookie where the program keeps it.
sign_in() {
  bench_sign_in "$work/jar"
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

bare_window=$build/bench/bench_bare_window
# Each round times the bare window and then the case, so a change in the machine's load
# falls on both; a case is set against the bare window's figures of its own rounds.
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
}

# The staff shell's start section (1: Personas), as the settings screen writes it.
start_section() {
  sed -i '/^start_tab_all_index=/d' "$prefs"
  [ -z "$1" ] || printf 'start_tab_all_index=%s\n' "$1" >>"$prefs"
}

rm -f "$prefs"
run_case signin "${app[@]}"
sign_in
run_case shell "${app[@]}"
write_cache
run_case shell_cache "${app[@]}"
start_section 1
# Personas: until the cached list has painted its rows; and a quit asked for at the first
# frame, while the cache is still read. First as the first start finds it, without the index
# the program keeps beside the cache (removed before each run), then as every later start
# finds it, with that index.
kept=$cache.idx
run_case personas sh -c 'rm -f "$0"; exec "$@"' "$kept" \
  "$build/bin/brivana" --base-url "$base" --quit-after-list-painted
run_case personas_quit sh -c 'rm -f "$0"; exec "$@"' "$kept" "${app[@]}"
"$build/bench/bench_keep_index" >/dev/null
run_case personas_kept "$build/bin/brivana" --base-url "$base" --quit-after-list-painted
run_case personas_kept_quit "${app[@]}"
start_section ""
rm -f "$cache" "$kept"

# One line: the case's median and 90th percentile of a column beside the bare window's.
row() {
  local label=$1 name=$2 col=$3 t t90 b b90
  read -r t t90 <<<"$(stat "$work/$name.txt" "$col")"
  read -r b b90 <<<"$(stat "$work/$name.bare.txt" "$col")"
  printf '%-44s %7s %7s %7.2f %7s %7s\n' "$label" "$t" "$t90" \
    "$(python3 -c "print($t / max($b, 1))")" "$b" "$b90"
}

printf '%-44s %7s %7s %7s %7s %7s\n' "case ($runs runs; ms)" "median" "p90" "x bare" \
  "bare" "bare90"
row "first sign-in screen, launch to exit" signin 1
row "restored session shell, launch to exit" shell 1
row "shell, $people-person cache, launch to exit" shell_cache 1
row "Personas, launch to cached list painted" personas 3
row "Personas, quit during cache read to exit" personas_quit 4
row "Personas, launch to exit (quit at 1st frame)" personas_quit 1
row "Personas kept index, launch to list painted" personas_kept 3
row "Personas kept index, quit during read" personas_kept_quit 4
row "Personas kept index, launch to exit" personas_kept_quit 1
printf '%-44s %7s %7s\n' "peak MB (median p90)" $(stat "$work/shell_cache.txt" 2)
printf '%-44s %7s %7s\n' "Personas peak MB" $(stat "$work/personas.txt" 2)
printf '%-44s %7s %7s\n' "Personas kept index peak MB" $(stat "$work/personas_kept.txt" 2)
printf '%-44s %7s %7s\n' "bare window peak MB" $(stat "$work/shell_cache.bare.txt" 2)
