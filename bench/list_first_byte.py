#!/usr/bin/python3
"""The people list as the server sends it: time to the first byte and to the last, and the
server's resident size while four clients read it at once.

Starts brivana-server on loopback with a database of its own and N generated people, signs
the demo admin in, reads the list six times (the first one warms up) and then four times at
once, sampling the server's VmRSS every 2 ms.

  taskset -c 0-3 bench/list_first_byte.py build/server/brivana-server [N] [DB]
"""

import http.client
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

SERVER = sys.argv[1]
PEOPLE = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
DB = sys.argv[3] if len(sys.argv) > 3 else os.path.join(tempfile.mkdtemp(), "lista.db")
LIST = "/desktop/api/listar_personas.php"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


PORT = free_port()
proc = subprocess.Popen([SERVER, "--http", "--port", str(PORT), "--db", DB,
                         "--generate-people", str(PEOPLE)],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def conn():
    return http.client.HTTPConnection("127.0.0.1", PORT, timeout=120)


def cookies(r):
    return [v.split(";")[0] for k, v in r.getheaders() if k.lower() == "set-cookie"]


def sign_in():
    deadline = time.time() + 600  # generating 100,000 people takes a while
    while True:
        try:
            c = conn()
            c.request("GET", "/login.php")
            r = c.getresponse()
            page = r.read()
            break
        except OSError:
            if time.time() > deadline or proc.poll() is not None:
                sys.exit("the server did not start")
            time.sleep(0.2)
    token = re.search(rb'name="csrf"\s+value="([^"]+)"', page).group(1).decode()
    body = urllib.parse.urlencode({"email": "admin@brivana.test",
                                   "password": "Brivana.Admin1", "csrf": token})
    c = conn()
    c.request("POST", "/login.php", body, {"Cookie": cookies(r)[0],
                                           "Content-Type": "application/x-www-form-urlencoded"})
    r = c.getresponse()
    r.read()
    return [v for v in cookies(r) if v.startswith("PHPSESSID=")][0]


def rss(key):
    with open(f"/proc/{proc.pid}/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1]) / 1024


def read_list(cookie, out):
    # A bare socket read to the close, so that the client's own work (decoding the chunks)
    # takes as little of the machine as it can; the size counts the chunk framing.
    s = socket.create_connection(("127.0.0.1", PORT), timeout=120)
    t0 = time.perf_counter()
    s.sendall(f"GET {LIST} HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: {cookie}\r\n"
              "Connection: close\r\n\r\n".encode())
    size = len(s.recv(1 << 20))
    first = time.perf_counter() - t0
    while chunk := s.recv(1 << 20):
        size += len(chunk)
    s.close()
    out.append((first * 1000, (time.perf_counter() - t0) * 1000, size))


try:
    cookie = sign_in()
    runs = []
    for _ in range(6):
        read_list(cookie, runs)
    first = [r[0] for r in runs[1:]]
    whole = [r[1] for r in runs[1:]]
    print(f"{PEOPLE} people, {runs[-1][2] / 1e6:.1f} MB on the wire")
    print(f"  first byte: median {statistics.median(first):.1f} ms, max {max(first):.1f} ms")
    print(f"  whole reply: median {statistics.median(whole):.0f} ms, max {max(whole):.0f} ms")

    before = rss("VmRSS:")
    peak = [before]
    stop = threading.Event()

    def sample():
        while not stop.is_set():
            peak[0] = max(peak[0], rss("VmRSS:"))
            time.sleep(0.002)

    sampler = threading.Thread(target=sample)
    sampler.start()
    four = []
    readers = [threading.Thread(target=read_list, args=(cookie, four)) for _ in range(4)]
    for t in readers:
        t.start()
    for t in readers:
        t.join()
    stop.set()
    sampler.join()
    print(f"  four at once: resident {before:.0f} MB before, {peak[0]:.0f} MB at the peak; "
          f"first bytes {', '.join(f'{r[0]:.0f}' for r in four)} ms")
finally:
    proc.terminate()
    proc.wait()
