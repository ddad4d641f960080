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

The window is the viewable top-level window named $PROBE_WINDOW (default "Brivana App").
Run it beside a bare Qt window treated the same way for the floor of this machine, and with
the program, the X server and the probe under `nice -n -15` on a busy machine.
"""

import os
import sys
import threading
import time

from Xlib import X, display, protocol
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
    if cmd != "click":
        raise SystemExit(__doc__)
    x, y = int(args[0]), int(args[1])
    rx, ry, rw, rh, ref = args[2].split(",")
    rx, ry, rw, rh = int(rx), int(ry), int(rw), int(rh)
    with open(ref, "rb") as f:
        want = f.read()
    timeout = float(args[3]) if len(args) > 3 else 10
    d = display.Display()
    d.screen().root.warp_pointer(x, y)
    d.sync()
    time.sleep(0.3)  # the hover settles before the timed click
    if grab(d, rx, ry, rw, rh) == want:
        raise SystemExit("the region shows the file already")
    t0 = time.monotonic()
    xtest.fake_input(d, X.ButtonPress, 1)
    xtest.fake_input(d, X.ButtonRelease, 1)
    d.sync()
    shown = None
    while time.monotonic() - t0 < timeout:
        if grab(d, rx, ry, rw, rh) == want:
            shown = time.monotonic()
            break
        time.sleep(0.0005)
    time.sleep(0.2)  # a stall just after the frame counts too
    pinger.stop = True
    if shown is None:
        raise SystemExit("the region never showed the file")
    # Every ping in flight at some time from the click on.
    worst = max((ms for t, ms in pinger.samples if t + ms / 1000 >= t0 and t <= shown + 0.2),
                default=0.0)
    print(f"click shown={(shown - t0) * 1000:.1f} stall={worst:.1f}")


if __name__ == "__main__":
    main()
