#!/usr/bin/python3
"""The real program under an X server, watched from outside.

Its user-interface thread answers the window manager's pings (_NET_WM_PING); one ping at a
time, a millisecond apart, gives the longest time it was kept from its events. A click sent
through XTEST is timed until a region of the screen shows what a file holds (saved before
with `grab` from the screen once it had settled), which is the frame the user sees.

  xvfb_probe.py ping SECONDS              the pings' round trips: median, p90, max (ms)
  xvfb_probe.py grab X Y W H FILE         saves that region's pixels
  xvfb_probe.py click X Y X,Y,W,H,FILE [TIMEOUT]
                                          ms from the click until the region shows FILE, and
                                          the longest ping from the click until 200 ms later
  xvfb_probe.py settle SECONDS [TIMEOUT]  waits until the window's pixels have stayed the same
                                          for SECONDS
  xvfb_probe.py keys COUNT X,Y,W,H [KEY]  KEY (default "a") typed, then erased with BackSpace,
                                          COUNT times each into the focused field: ms from each
                                          key until the region shows the frame it showed after
                                          the same key untimed (median, p90), and the longest
                                          ping meanwhile
  xvfb_probe.py clicks COUNT X Y X,Y,W,H  the same for a click at X Y that toggles what the
                                          region shows (a selection)
  xvfb_probe.py typing X,Y,W,H TEXT...    each TEXT typed letter by letter into the focused
                                          field, then erased: ms from each key until the region
                                          first changes (each letter shows other rows, never
                                          seen before when the texts differ), median and p90
  xvfb_probe.py change X Y X,Y,W,H [TIMEOUT]
                                          the same until the region first differs from what it
                                          showed before the click: the first frame of a change
                                          that keeps moving (a section opened under the
                                          drawer's closing scrim)

The window is the viewable top-level window named $PROBE_WINDOW (default "Brivana App").
Run it beside a bare Qt window treated the same way for the floor of this machine, and with
the program, the X server and the probe under `nice -n -15` on a busy machine.
"""

import os
import sys
import threading
import time

from Xlib import XK, X, display, protocol
from Xlib.ext import xtest


def find_window(d, name):
    for w in d.screen().root.query_tree().children:
        try:
            if w.get_wm_name() == name and w.get_attributes().map_state == X.IsViewable:
                return w
        except Exception:
            continue
    raise SystemExit(f"no viewable window named {name!r}")


class Pinger(threading.Thread):
    """One ping at a time on a connection of its own; `samples` holds (sent, ms)."""

    def __init__(self, name):
        super().__init__(daemon=True)
        self.d = display.Display()
        self.win = find_window(self.d, name)
        # The program answers on the root window, to whoever watches its structure.
        self.d.screen().root.change_attributes(event_mask=X.StructureNotifyMask)
        self.ping = self.d.intern_atom("_NET_WM_PING")
        self.protocols = self.d.intern_atom("WM_PROTOCOLS")
        self.samples = []
        self.stop = False

    def run(self):
        seq = 0
        while not self.stop:
            seq += 1
            ev = protocol.event.ClientMessage(window=self.win, client_type=self.protocols,
                                              data=(32, [self.ping, seq, self.win.id, 0, 0]))
            sent = time.monotonic()
            self.win.send_event(ev, event_mask=0)
            self.d.flush()
            while True:
                e = self.d.next_event()
                if (e.type == X.ClientMessage and e.client_type == self.protocols
                        and e.data[1][1] == seq):
                    break
            self.samples.append((sent, (time.monotonic() - sent) * 1000))
            time.sleep(0.001)


def grab(d, x, y, w, h):
    return d.screen().root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data


def settle(d, win, seconds, timeout=60):
    """Until the window's pixels stay the same for `seconds`."""
    g = win.get_geometry()
    last, since, t0 = None, time.monotonic(), time.monotonic()
    while time.monotonic() - t0 < timeout:
        now = win.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF).data
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= seconds:
            return True
        time.sleep(0.1)
    return False


def wait_for(d, region, want, timeout=10):
    """Seconds on the monotonic clock when the region shows `want`, or None."""
    t0 = time.monotonic()
    while time.monotonic() - t0 < timeout:
        if grab(d, *region) == want:
            return time.monotonic()
        time.sleep(0.0005)
    return None


def toggles(pinger, d, count, region, inputs, names):
    """Each of `inputs` in turn, `count` times: the ms until the region shows the frame that
    the same input showed untimed, with the screen settled between inputs."""
    states = [grab(d, *region)]
    for send in inputs:
        send()
        time.sleep(1.0)
        states.append(grab(d, *region))
    if states[-1] != states[0] or len(set(states)) < 2:
        # $PROBE_DUMP names a folder for the states seen (BGRA, the region's size).
        for i, st in enumerate(states):
            if os.environ.get("PROBE_DUMP"):
                with open(os.path.join(os.environ["PROBE_DUMP"], f"state{i}.bgra"), "wb") as f:
                    f.write(st)
        raise SystemExit("the inputs do not toggle what the region shows")
    times = {n: [] for n in names}
    t_start = time.monotonic()
    for _ in range(count):
        for i, send in enumerate(inputs):
            time.sleep(0.25)
            t0 = time.monotonic()
            send()
            shown = wait_for(d, region, states[i + 1])
            if shown is None:
                raise SystemExit(f"the region never showed the frame after {names[i]}")
            times[names[i]].append((shown - t0) * 1000)
    time.sleep(0.2)
    pinger.stop = True
    worst = max((ms for t, ms in pinger.samples if t >= t_start), default=0.0)
    both = []
    for n in names:
        both += times[n]
        print(stats(n, times[n]))
    if len(names) > 1:
        print(stats("all", both))
    print(f"longest ping {worst:.1f}")


def typing(pinger, d, region, texts):
    def send(sym):
        code = d.keysym_to_keycode(XK.string_to_keysym(sym))
        xtest.fake_input(d, X.KeyPress, code)
        xtest.fake_input(d, X.KeyRelease, code)
        d.sync()

    names = {c: c for c in "0123456789"}
    typed, erased, unchanged = [], [], 0
    t_start = time.monotonic()
    for text in texts:
        keys = [names.get(c, c) for c in text] + ["BackSpace"] * len(text)
        for i, sym in enumerate(keys):
            time.sleep(0.25)
            before = grab(d, *region)
            t0 = time.monotonic()
            send(sym)
            while time.monotonic() - t0 < 2 and grab(d, *region) == before:
                time.sleep(0.0005)
            if grab(d, *region) == before:
                unchanged += 1
                continue
            (typed if i < len(text) else erased).append((time.monotonic() - t0) * 1000)
    time.sleep(0.2)
    pinger.stop = True
    worst = max((ms for t, ms in pinger.samples if t >= t_start), default=0.0)
    print(stats("typed", typed))
    print(stats("erased", erased))
    print(stats("all", typed + erased))
    print(f"longest ping {worst:.1f}; keys that changed nothing there: {unchanged}")


def stats(name, ms):
    s = sorted(ms)
    return (f"{name}: n={len(s)} median={s[len(s) // 2]:.1f} p90={s[int(0.9 * len(s))]:.1f} "
            f"max={s[-1]:.1f}")


def main():
    name = os.environ.get("PROBE_WINDOW", "Brivana App")
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "grab":
        x, y, w, h = map(int, args[:4])
        with open(args[4], "wb") as f:
            f.write(grab(display.Display(), x, y, w, h))
        return
    pinger = Pinger(name)
    pinger.start()
    if cmd == "ping":
        time.sleep(float(args[0]))
        pinger.stop = True
        s = sorted(ms for _, ms in pinger.samples)
        print(f"ping n={len(s)} median={s[len(s) // 2]:.2f} p90={s[int(0.9 * len(s))]:.2f} "
              f"max={s[-1]:.2f}")
        return
    if cmd == "settle":
        pinger.stop = True
        d = display.Display()
        ok = settle(d, find_window(d, name), float(args[0]),
                    float(args[1]) if len(args) > 1 else 60)
        raise SystemExit(0 if ok else "the window did not settle")
    if cmd == "typing":
        d = display.Display()
        typing(pinger, d, tuple(map(int, args[0].split(","))), args[1:])
        return
    if cmd in ("keys", "clicks"):
        d = display.Display()
        count = int(args[0])
        if cmd == "keys":
            region = tuple(map(int, args[1].split(",")))
            key = args[2] if len(args) > 2 else "a"

            def press(sym):
                code = d.keysym_to_keycode(XK.string_to_keysym(sym))

                def send():
                    xtest.fake_input(d, X.KeyPress, code)
                    xtest.fake_input(d, X.KeyRelease, code)
                    d.sync()
                return send
            toggles(pinger, d, count, region, [press(key), press("BackSpace")],
                    ["typed", "erased"])
        else:
            x, y = int(args[1]), int(args[2])
            region = tuple(map(int, args[3].split(",")))
            d.screen().root.warp_pointer(x, y)
            d.sync()
            time.sleep(0.3)

            def click():
                xtest.fake_input(d, X.ButtonPress, 1)
                xtest.fake_input(d, X.ButtonRelease, 1)
                d.sync()
            toggles(pinger, d, count, region, [click, click], ["on", "off"])
        return
    if cmd not in ("click", "change"):
        raise SystemExit(__doc__)
    x, y = int(args[0]), int(args[1])
    if cmd == "click":
        rx, ry, rw, rh, ref = args[2].split(",")
        with open(ref, "rb") as f:
            want = f.read()
    else:
        rx, ry, rw, rh = args[2].split(",")
    rx, ry, rw, rh = int(rx), int(ry), int(rw), int(rh)
    timeout = float(args[3]) if len(args) > 3 else 10
    d = display.Display()
    d.screen().root.warp_pointer(x, y)
    d.sync()
    time.sleep(0.3)  # the hover settles before the timed click
    before = grab(d, rx, ry, rw, rh)
    if cmd == "click" and before == want:
        raise SystemExit("the region shows the file already")

    def done(now):
        return now == want if cmd == "click" else now != before

    t0 = time.monotonic()
    xtest.fake_input(d, X.ButtonPress, 1)
    xtest.fake_input(d, X.ButtonRelease, 1)
    d.sync()
    shown = None
    while time.monotonic() - t0 < timeout:
        if done(grab(d, rx, ry, rw, rh)):
            shown = time.monotonic()
            break
        time.sleep(0.0005)
    time.sleep(0.2)  # a stall just after the frame counts too
    pinger.stop = True
    if shown is None:
        raise SystemExit("the region never showed the file" if cmd == "click"
                         else "the region never changed")
    # Every ping in flight at some time from the click on.
    worst = max((ms for t, ms in pinger.samples if t + ms / 1000 >= t0 and t <= shown + 0.2),
                default=0.0)
    print(f"click shown={(shown - t0) * 1000:.1f} stall={worst:.1f}")


if __name__ == "__main__":
    main()
