#!/usr/bin/env python3
"""Fails when screen files include each other in a loop.

A screen's header and source are one node; an edge goes from a node to every screen header
its files include. A unit whose header declares no QObject class (functions that open
routes, such as personas/persona_rutas) is a seam: its callers see only its header, so what
its source includes counts for nothing. Any strongly connected group of two or more nodes is a
loop."""
import re
import sys
from pathlib import Path

root = Path(sys.argv[1] if len(sys.argv) > 1 else "app")
include = re.compile(r'^\s*#\s*include\s+"(screens/[^"]+)\.(?:h|hpp)"', re.M)

screens = root.joinpath("screens")
edges = {}
for path in sorted(screens.rglob("*.h")) + sorted(screens.rglob("*.cpp")):
    node = str(path.relative_to(root).with_suffix(""))
    targets = edges.setdefault(node, set())
    header = path.with_suffix(".h")
    seam = header.exists() and "Q_OBJECT" not in header.read_text(encoding="utf-8")
    if path.suffix == ".cpp" and seam:
        continue
    for m in include.finditer(path.read_text(encoding="utf-8")):
        if m.group(1) != node:
            targets.add(m.group(1))

# Tarjan's strongly connected components.
index, low, stack, on_stack, loops, counter = {}, {}, [], set(), [], [0]


def visit(v):
    index[v] = low[v] = counter[0]
    counter[0] += 1
    stack.append(v)
    on_stack.add(v)
    for w in sorted(edges.get(v, ())):
        if w not in index:
            visit(w)
            low[v] = min(low[v], low[w])
        elif w in on_stack:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        group = []
        while True:
            w = stack.pop()
            on_stack.discard(w)
            group.append(w)
            if w == v:
                break
        if len(group) > 1:
            loops.append(sorted(group))


sys.setrecursionlimit(10000)
for v in sorted(edges):
    if v not in index:
        visit(v)

for group in loops:
    print("Screen files including each other in a loop:", ", ".join(group), file=sys.stderr)
sys.exit(1 if loops else 0)
