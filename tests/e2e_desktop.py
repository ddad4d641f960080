#!/usr/bin/env python3
"""End to end: the real host program under an X server, against the development server.

Signs the demo admin in by typing into the window, waits for the shell, opens the people
list (whose photos need the session), switches the theme, signs out, and closes the window, which must end the process. Each step is
checked by what the server logs. Run inside xvfb-run and a D-Bus session with a keyring.
Usage: e2e_desktop.py BRIVANA SERVER [SCREENSHOT_DIR]
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from Xlib import X, display, protocol

BRIVANA, SERVER = sys.argv[1], sys.argv[2]
SHOTS = sys.argv[3] if len(sys.argv) > 3 else None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout


class Log:
    def __init__(self, path):
        self.path = path

    def text(self):
        with open(self.path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for(self, pattern, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            if re.search(pattern, self.text(), re.M):
                return
            time.sleep(0.1)
        raise SystemExit(f"FAIL: server never logged {pattern!r}\n{self.text()[-2000:]}")


def shot(name):
    if SHOTS:
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name + ".png")])


def close_window(win_id):
    """Asks the window to close as a window manager would (WM_DELETE_WINDOW)."""
    d = display.Display()
    w = d.create_resource_object("window", win_id)
    wm_protocols = d.intern_atom("WM_PROTOCOLS")
    wm_delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=w, client_type=wm_protocols,
                                         data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(event, event_mask=X.NoEventMask)
    d.sync()  # a round trip: the X server has taken the event before the connection ends
    d.close()


def main():
    work = tempfile.mkdtemp(prefix="brivana-e2e-")
    port = free_port()
    log_path = os.path.join(work, "server.log")
    with open(log_path, "w") as log_file:
        server = subprocess.Popen([SERVER, "--port", str(port), "--db", os.path.join(work, "demo.db"),
                                   "--tls-dir", os.path.join(work, "tls")],
                                  stdout=log_file, stderr=subprocess.STDOUT)
    log = Log(log_path)
    app = None
    try:
        log.wait_for(r"escuchando en https://127\.0\.0\.1")
        env = dict(os.environ, HOME=os.path.join(work, "home"))
        os.makedirs(env["HOME"])
        app = subprocess.Popen([BRIVANA, "--base-url", f"https://127.0.0.1:{port}",
                                "--ca-file", os.path.join(work, "tls", "ca.pem")], env=env)
        win = int(xdo("search", "--sync", "--onlyvisible", "--name", "^Brivana").split()[0])
        geo = dict(re.findall(r"(\w+)=(\d+)", xdo("getwindowgeometry", "--shell", str(win))))
        x0, y0 = int(geo["X"]), int(geo["Y"])
        width, height = int(geo["WIDTH"]), int(geo["HEIGHT"])
        time.sleep(1.0)

        def click(x, y):
            xdo("mousemove", str(x0 + x), str(y0 + y), "click", "1")
            time.sleep(0.4)

        # The wide sign-in card sits in the right half: its e-mail field first.
        click(width * 3 // 4, 379)
        xdo("type", "--delay", "15", "admin@brivana.test")
        xdo("key", "Tab")
        xdo("type", "--delay", "15", "Brivana.Admin1")
        xdo("key", "Return")
        log.wait_for(r"^POST /login\.php 302")
        log.wait_for(r"^GET /desktop/api/usuario_actual\.php 200")
        time.sleep(1.0)
        shot("e2e-1-shell")

        # The drawer (menu button at the left of the top bar), then its "Personas" entry:
        # the list and the people's photos come with the session.
        click(28, 30)
        time.sleep(0.6)
        click(110, 265)
        log.wait_for(r"^GET /desktop/api/listar_personas\.php 200")
        log.wait_for(r"^GET /uploads/personas/\w+\.jpg 200")
        time.sleep(1.0)
        shot("e2e-1b-personas")

        # Theme switch and sign-out sit at the right of the shell's top bar.
        click(width - 78, 30)
        log.wait_for(r"^POST /desktop/api/mi_perfil\.php 200")
        time.sleep(0.6)
        shot("e2e-2-theme")
        click(width - 33, 30)
        time.sleep(0.6)
        shot("e2e-3-sheet")
        # The sheet rises from the bottom; its confirm button is the upper of the two.
        click(width // 2, height - 108)
        log.wait_for(r"^GET /logout\.php")
        time.sleep(1.0)
        shot("e2e-4-signed-out")

        close_window(win)
        try:
            code = app.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise SystemExit("FAIL: closing the window did not end the process")
        if code != 0:
            raise SystemExit(f"FAIL: the process ended with {code}")
        app = None
        print("1 passed, 0 failed")
    finally:
        if app:
            app.kill()
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
