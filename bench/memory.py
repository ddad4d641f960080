#!/usr/bin/python3
"""Memory of the real program with a large people registry.

Starts brivana-server on loopback with N generated people and the program under the current
X server, signs the demo admin in by typing, opens "Personas" and waits until the list is
served and the process has settled. Reads the peak (VmHWM) and current (VmRSS) resident size,
then reloads the list three times with F5, reading them again after each reload, and prints
a table beside the size of the list reply. Each step is checked by what the server logs.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- scripts/with-keyring \\
      bench/memory.py build/bin/brivana build/server/brivana-server 10000

A reload whose reply is unchanged keeps the list shown; BRIVANA_BENCH_EDIT=1 renames one
person in the server's database before each reload, so that each one brings a new list.

BRIVANA_BENCH_SHOTS=DIR keeps screenshots of each step; BRIVANA_BENCH_WRAP="heaptrack -o F"
starts the program under that command (the figures are then read from the program's own
process below it).
"""

import os
import re
import shlex
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

from Xlib import X, display, protocol

BRIVANA, SERVER = os.path.realpath(sys.argv[1]), sys.argv[2]
PEOPLE = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
RELOADS = 3
SHOTS = os.environ.get("BRIVANA_BENCH_SHOTS")
WRAP = shlex.split(os.environ.get("BRIVANA_BENCH_WRAP", ""))
EDIT = os.environ.get("BRIVANA_BENCH_EDIT") == "1"
LIST = r"^GET /desktop/api/listar_personas\.php (\d+)"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True,
                          timeout=60).stdout


def shot(name):
    if SHOTS:
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name + ".png")],
                       timeout=60)


class Log:
    def __init__(self, path):
        self.path = path

    def text(self):
        with open(self.path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def count(self, pattern):
        return len(re.findall(pattern, self.text(), re.M))

    def wait_for(self, pattern, timeout=60, times=1):
        end = time.time() + timeout
        while time.time() < end:
            if self.count(pattern) >= times:
                return
            time.sleep(0.1)
        raise SystemExit(f"FAIL: server never logged {pattern!r} ({times}x)\n{self.text()[-2000:]}")


def close_window(win_id):
    """Asks the window to close as a window manager would (WM_DELETE_WINDOW)."""
    d = display.Display()
    w = d.create_resource_object("window", win_id)
    wm_protocols = d.intern_atom("WM_PROTOCOLS")
    wm_delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=w, client_type=wm_protocols,
                                         data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(event, event_mask=X.NoEventMask)
    d.sync()
    d.close()


def status_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        fields = dict(line.split(":", 1) for line in f if ":" in line)
    return {k: int(fields[k].split()[0]) for k in ("VmHWM", "VmRSS")}


def program_pid(top):
    """The program's own process: the started one, or the one below a wrapper."""
    if not WRAP:
        return top
    end = time.time() + 60
    while time.time() < end:
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.path.realpath(f"/proc/{entry}/exe") != BRIVANA:
                    continue
                pid = int(entry)
                while pid > 1:  # one of ours?
                    if pid == top:
                        return int(entry)
                    with open(f"/proc/{pid}/stat") as f:
                        pid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError):
                continue
        time.sleep(0.2)
    raise SystemExit("FAIL: the program's process never appeared below the wrapper")


def settle(pid, least=3.0, window=4.0, slack_kb=2048, timeout=90):
    """Waits until the resident size has moved less than slack_kb over window seconds."""
    start = time.time()
    samples = []
    while time.time() - start < timeout:
        now = time.time()
        samples.append((now, status_kb(pid)["VmRSS"]))
        recent = [rss for t, rss in samples if t >= now - window]
        if now - start >= max(least, window) and max(recent) - min(recent) < slack_kb:
            return now - start
        time.sleep(0.25)
    return None


def list_reply_bytes(base, ca, work):
    """Signs in apart with curl, as a browser would, and fetches the list as the program does."""
    jar = os.path.join(work, "jar")
    curl = ["curl", "-s", "--max-time", "120", "--cacert", ca, "-b", jar, "-c", jar]
    page = subprocess.run([*curl, f"{base}/login.php"], capture_output=True, text=True,
                          check=True, timeout=130).stdout
    csrf = re.search(r'name="csrf"\s*value="([^"]*)"', page)
    if not csrf:
        return None
    subprocess.run([*curl, "-o", "/dev/null", "--data-urlencode", "email=admin@brivana.test",
                    "--data-urlencode", "password=Brivana.Admin1",
                    "--data-urlencode", f"csrf={csrf.group(1)}", f"{base}/login.php"],
                   check=True, timeout=130)
    out = subprocess.run([*curl, "-o", "/dev/null", "-w", "%{http_code} %{size_download}",
                          f"{base}/desktop/api/listar_personas.php"],
                         capture_output=True, text=True, check=True, timeout=130).stdout.split()
    return int(out[1]) if out[0] == "200" else None


def main():
    work = tempfile.mkdtemp(prefix="brivana-mem-")
    port = free_port()
    base = f"https://127.0.0.1:{port}"
    ca = os.path.join(work, "tls", "ca.pem")
    log_path = os.path.join(work, "server.log")
    with open(log_path, "w") as log_file:
        server = subprocess.Popen([SERVER, "--port", str(port), "--db", os.path.join(work, "bench.db"),
                                   "--tls-dir", os.path.join(work, "tls"),
                                   "--generate-people", str(PEOPLE)],
                                  stdout=log_file, stderr=subprocess.STDOUT)
    log = Log(log_path)
    app = None
    win = None
    rows = []
    try:
        t0 = time.time()
        log.wait_for(r"escuchando en https://127\.0\.0\.1", timeout=300)
        print(f"server ready with {PEOPLE} generated people in {time.time() - t0:.1f} s",
              flush=True)
        reply = list_reply_bytes(base, ca, work)
        env = dict(os.environ, HOME=os.path.join(work, "home"))
        os.makedirs(env["HOME"])
        app = subprocess.Popen([*WRAP, BRIVANA, "--base-url", base, "--ca-file", ca], env=env)
        pid = program_pid(app.pid)
        win = int(xdo("search", "--sync", "--onlyvisible", "--name", "^Brivana").split()[0])
        geo = dict(re.findall(r"(\w+)=(\d+)", xdo("getwindowgeometry", "--shell", str(win))))
        x0, y0 = int(geo["X"]), int(geo["Y"])
        width = int(geo["WIDTH"])
        time.sleep(1.0)

        def click(x, y):
            xdo("mousemove", str(x0 + x), str(y0 + y), "click", "1")
            time.sleep(0.4)

        # The sign-in card's e-mail field sits in the right half.
        click(width * 3 // 4, 379)
        xdo("type", "--delay", "15", "admin@brivana.test")
        xdo("key", "Tab")
        xdo("type", "--delay", "15", "Brivana.Admin1")
        xdo("key", "Return")
        log.wait_for(r"^POST /login\.php 302")
        log.wait_for(r"^GET /desktop/api/usuario_actual\.php 200")
        settle(pid, least=1.0, window=2.0)
        rows.append(("shell", status_kb(pid)))

        # The drawer, then its "Personas" entry.
        click(28, 30)
        time.sleep(0.6)
        click(110, 265)
        log.wait_for(LIST + r"$", timeout=180)
        if log.count(r"^GET /desktop/api/listar_personas\.php 200") < 1:
            raise SystemExit(f"FAIL: the list was refused\n{log.text()[-2000:]}")
        settled = settle(pid)
        shot("mem-1-personas")
        rows.append(("Personas shown" + ("" if settled else " (unsettled)"), status_kb(pid)))

        # F5 reloads the list in view; the pointer rests over the window, which has the focus.
        for i in range(RELOADS):
            if EDIT:
                with sqlite3.connect(os.path.join(work, "bench.db"), timeout=10) as db:
                    db.execute("UPDATE personas SET nombres = nombres || '.' "
                               "WHERE id = (SELECT min(id) FROM personas)")
            xdo("key", "F5")
            try:
                log.wait_for(r"^GET /desktop/api/listar_personas\.php 200", timeout=60,
                             times=i + 2)
            except SystemExit:
                print(f"reload {i + 1} was never asked of the server; no more reloads")
                break
            settled = settle(pid)
            rows.append((f"after reload {i + 1}" + ("" if settled else " (unsettled)"),
                         status_kb(pid)))
        shot("mem-2-reloaded")

        mb = 1024.0
        print(f"\n{PEOPLE} generated people (plus the demo ones)")
        print(f"{'step':<28} {'VmHWM MB':>9} {'VmRSS MB':>9}")
        for name, kb in rows:
            print(f"{name:<28} {kb['VmHWM'] / mb:9.1f} {kb['VmRSS'] / mb:9.1f}")
        first = rows[1][1]
        last = rows[-1][1]
        print(f"growth over {len(rows) - 2} reloads: peak {100 * (last['VmHWM'] / first['VmHWM'] - 1):+.1f} %, "
              f"current {100 * (last['VmRSS'] / first['VmRSS'] - 1):+.1f} %")
        if reply:
            print(f"list reply: {reply / 1024 / 1024:.1f} MB ({reply} bytes); "
                  f"peak / reply = {last['VmHWM'] * 1024 / reply:.1f}")
            # The list is kept as received: a process that grew by less than the reply
            # does not hold it (refused or dropped, whatever the screen shows).
            grown = (rows[1][1]["VmRSS"] - rows[0][1]["VmRSS"]) * 1024
            if grown < reply:
                print(f"WARNING: the program grew by {grown / 1024 / 1024:.1f} MB on opening "
                      "the list, less than the reply: it does not hold the list")
        else:
            print("list reply: not measured (the separate sign-in failed)")
    finally:
        if app:
            if win is not None:
                close_window(win)
            try:
                app.wait(timeout=30)
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
