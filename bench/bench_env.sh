# Sourced by the benchmark scripts: a private home with an unlocked secret service, the
# development server on a free loopback port, and a staff sign-in through curl. Each function
# exits the script with a message when its step fails.

# bench_home DIR: HOME and the XDG folders under DIR, the secret service unlocked there.
bench_home() {
  export HOME=$1/home
  export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
  export XDG_RUNTIME_DIR=$HOME/run
  mkdir -p -m 700 "$HOME" "$XDG_RUNTIME_DIR"
  printf '%s' 'brivana-bench-keyring' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
}

# bench_server BUILD DIR [PEOPLE]: brivana-server from BUILD on a free port with its database
# and log in DIR, with PEOPLE generated people if given; sets $port, $base and $server.
bench_server() {
  local build=$1 dir=$2 people=${3:-}
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  base=http://127.0.0.1:$port
  "$build/server/brivana-server" --http --port "$port" --db "$dir/bench.db" \
    ${people:+--generate-people "$people"} >"$dir/server.log" 2>&1 &
  server=$!
  for _ in $(seq 3000); do
    grep -q "escuchando en" "$dir/server.log" 2>/dev/null && return 0
    kill -0 "$server" 2>/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    sleep 0.1
  done
  echo "brivana-server did not start" >&2
  exit 1
}

# bench_sign_in JAR: signs in at $base as the demo administrator with JAR as curl's cookie jar
# and sets $cookie to the session cookie ("PHPSESSID=...").
bench_sign_in() {
  local jar=$1 page csrf
  page=$(curl -s -c "$jar" "$base/login.php")
  csrf=$(printf '%s' "$page" | sed -n 's/.*name="csrf" *value="\([^"]*\)".*/\1/p' | head -1)
  curl -s -o /dev/null -b "$jar" -c "$jar" --data-urlencode "email=admin@brivana.test" \
    --data-urlencode "password=Brivana.Admin1" --data-urlencode "csrf=$csrf" "$base/login.php"
  cookie=$(awk '$6 == "PHPSESSID" { print $6 "=" $7 }' "$jar" | tail -1)
  [ -n "$cookie" ] || { echo "sign-in failed" >&2; exit 1; }
}
