#!/usr/bin/env python3
"""Draws the demo people's photos named in demo.json ("foto", "foto_book", "fotos_polaroid", "fotos_book") into photos/.

Portraits are coloured backgrounds with the person's initials; book photos are darker, with the
word BOOK. Each colour comes from the file name, so a rerun gives the same pictures.
Needs ImageMagick's `convert`. Usage: python3 make_photos.py [--force]
"""

import hashlib
import json
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "photos"
FONT = "DejaVu-Sans-Bold"


def initials(persona):
    words = f"{persona.get('nombres', '')} {persona.get('apellidos', '')}".split()
    return "".join(w[0].upper() for w in words[:2]) or "?"


def colours(name, book):
    digest = hashlib.sha256(name.encode()).digest()
    hue = digest[0] * 100 // 255
    top = f"hsl({hue}%,{45 if book else 60}%,{22 if book else 62}%)"
    bottom = f"hsl({(hue + 12) % 100}%,{40 if book else 55}%,{10 if book else 40}%)"
    return top, bottom


def draw(path, text, book):
    top, bottom = colours(path.name, book)
    command = ["convert", "-size", "300x375", f"gradient:{top}-{bottom}", "-font", FONT,
               "-fill", "#F5EFE6" if book else "white", "-gravity", "center",
               "-pointsize", "120", "-annotate", "+0-10", text]
    if book:
        command += ["-pointsize", "28", "-annotate", "+0+115", "BOOK"]
    command += ["-strip", "-sampling-factor", "4:2:0", "-quality", "88", str(path)]
    subprocess.run(command, check=True)


def main():
    force = "--force" in sys.argv[1:]
    OUT.mkdir(exist_ok=True)
    demo = json.loads((HERE / "demo.json").read_text(encoding="utf-8"))
    for persona in demo.get("personas", []):
        names = [(persona.get("foto"), False), (persona.get("foto_book"), True)]
        names += [(n, False) for n in persona.get("fotos_polaroid", [])]
        names += [(n, True) for n in persona.get("fotos_book", [])]
        for name, book in names:
            if not name:
                continue
            path = OUT / name
            if force or not path.exists():
                draw(path, initials(persona), book)


if __name__ == "__main__":
    main()
