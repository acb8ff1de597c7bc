#!/usr/bin/env python3
"""Writes the sign-in page's seven slide animations into assets/loaders/.

Each is a ".lottie" archive: a manifest and one vector animation as JSON under "animations/".
They are our own simple scenes of shapes, drawn in the page's soft lilac and marigold tones, and
kept small so the packaged app stays light. Run it again after changing a scene:

    python3 tools/loaders/make_loaders.py
"""
import json
import math
import os
import zipfile

W, H, FPS, FRAMES = 800, 600, 30, 120
EASE_IN = {"x": [0.42], "y": [0]}
EASE_OUT = {"x": [0.58], "y": [1]}


def rgba(hex_rgb, alpha=1.0):
    v = int(hex_rgb, 16)
    return [((v >> 16) & 255) / 255, ((v >> 8) & 255) / 255, (v & 255) / 255, alpha]


def still(value):
    return {"a": 0, "k": value}


def moving(keys):
    """keys: list of (frame, value); the last key closes the loop. Each key names its end value
    too ("e"), which older players need to interpolate at all."""
    values = [v if isinstance(v, list) else [v] for _, v in keys]
    out = []
    for n, (t, _) in enumerate(keys):
        key = {"t": t, "s": values[n]}
        if n + 1 < len(keys):
            key.update({"e": values[n + 1], "i": EASE_OUT, "o": EASE_IN})
        out.append(key)
    return {"a": 1, "k": out}


def transform(pos=None, scale=None, rot=None, opacity=None):
    return {
        "o": opacity or still(100),
        "r": rot or still(0),
        "p": pos or still([0, 0, 0]),
        "a": still([0, 0, 0]),
        "s": scale or still([100, 100, 100]),
    }


def group(shape, colour, stroke=None):
    items = [shape]
    if colour:
        items.append({"ty": "fl", "c": still(rgba(*colour) if isinstance(colour, tuple) else rgba(colour)),
                      "o": still(100), "r": 1})
    if stroke:
        items.append({"ty": "st", "c": still(rgba(stroke[0])), "o": still(100), "w": still(stroke[1]), "lc": 2,
                      "lj": 2})
    items.append({"ty": "tr", "p": still([0, 0]), "a": still([0, 0]), "s": still([100, 100]), "r": still(0),
                  "o": still(100)})
    return {"ty": "gr", "it": items}


def rect(w, h, r=12):
    return {"ty": "rc", "d": 1, "s": still([w, h]), "p": still([0, 0]), "r": still(r)}


def ellipse(w, h):
    return {"ty": "el", "d": 1, "s": still([w, h]), "p": still([0, 0])}


def line(points):
    return {"ty": "sh", "d": 1, "ks": still({"i": [[0, 0]] * len(points), "o": [[0, 0]] * len(points),
                                             "v": points, "c": False})}


def layer(index, name, shapes, **tr):
    return {"ddd": 0, "ind": index, "ty": 4, "nm": name, "sr": 1, "ks": transform(**tr), "ao": 0,
            "shapes": shapes, "ip": 0, "op": FRAMES, "st": 0, "bm": 0}


def bob(x, y, dy, phase=0):
    a, b = phase, phase + FRAMES // 2
    return moving([(a, [x, y, 0]), (b, [x, y - dy, 0]), (a + FRAMES, [x, y, 0])])


def pulse(lo, hi):
    return moving([(0, [lo, lo, 100]), (FRAMES // 2, [hi, hi, 100]), (FRAMES, [lo, lo, 100])])


def spin(deg):
    return {"a": 1, "k": [{"t": 0, "s": [0], "e": [deg], "i": {"x": [1], "y": [1]}, "o": {"x": [0], "y": [0]}},
                          {"t": FRAMES, "s": [deg]}]}


LILAC, PALE, MARIGOLD, TEAL, ROSE, INK, PAPER = "7B6CD9", "D9D2F7", "F5B451", "3FA7A0", "E0788F", "3A3458", "FBF7EE"


def scene(layers):
    # Layers are listed front to back, as the format expects.
    return {"v": "5.7.4", "fr": FPS, "ip": 0, "op": FRAMES, "w": W, "h": H, "nm": "quirn", "ddd": 0,
            "assets": [], "layers": [dict(l, ind=i + 1) for i, l in enumerate(layers)]}


def teacher():
    return scene([
        layer(0, "chalk", [group(line([[-120, 0], [-40, -30], [40, 10], [120, -20]]), None, (PAPER, 8))],
              pos=bob(400, 230, 10)),
        layer(0, "head", [group(ellipse(70, 70), MARIGOLD)], pos=bob(620, 300, 12, 10)),
        layer(0, "body", [group(rect(90, 160, 40), LILAC)], pos=bob(620, 420, 8, 10)),
        layer(0, "board", [group(rect(420, 260, 18), INK)], pos=still([380, 260, 0])),
    ])


def homework():
    return scene([
        layer(0, "pencil", [group(rect(14, 90, 6), MARIGOLD)], pos=bob(470, 330, 18), rot=still(30)),
        layer(0, "page", [group(rect(220, 150, 10), PAPER, (PALE, 4))], pos=still([420, 380, 0])),
        layer(0, "student", [group(ellipse(80, 80), ROSE)], pos=bob(300, 280, 10)),
        layer(0, "desk", [group(rect(520, 40, 12), LILAC)], pos=still([400, 470, 0])),
    ])


def science():
    return scene([
        layer(0, "bubble", [group(ellipse(30, 30), TEAL)], pos=moving([(0, [400, 330, 0]), (60, [410, 180, 0]),
                                                                       (120, [400, 330, 0])])),
        layer(0, "flask", [group(rect(120, 150, 50), TEAL)], pos=still([400, 400, 0]), scale=pulse(96, 104)),
        layer(0, "orbit", [group(ellipse(300, 120), None, (LILAC, 6))], pos=still([400, 300, 0]), rot=spin(360)),
    ])


def designer():
    return scene([
        layer(0, "stroke", [group(line([[-150, 40], [-60, -40], [30, 30], [150, -50]]), None, (ROSE, 10))],
              pos=still([400, 280, 0]), scale=pulse(80, 110)),
        layer(0, "screen", [group(rect(460, 280, 20), PAPER, (LILAC, 6))], pos=still([400, 290, 0])),
        layer(0, "stand", [group(rect(60, 90, 8), PALE)], pos=still([400, 470, 0])),
    ])


def files():
    cards = []
    for i, colour in enumerate([MARIGOLD, TEAL, ROSE]):
        x = 280 + i * 120
        cards.append(layer(0, "card%d" % i, [group(rect(100, 130, 12), colour)], pos=bob(x, 320, 30, i * 20)))
    return scene(cards + [layer(0, "shelf", [group(rect(480, 30, 10), LILAC)], pos=still([400, 420, 0]))])


def waiting():
    return scene([
        layer(0, "arrow", [group(line([[0, -60], [0, 60], [-30, 30], [0, 60], [30, 30]]), None, (MARIGOLD, 12))],
              pos=bob(400, 300, 30)),
        layer(0, "ring", [group(ellipse(240, 240), None, (LILAC, 14))], pos=still([400, 300, 0]), rot=spin(360)),
    ])


def construction():
    return scene([
        layer(0, "cone", [group(rect(70, 110, 20), MARIGOLD)], pos=bob(560, 390, 6)),
        layer(0, "gear", [group(rect(120, 120, 24), LILAC)], pos=still([330, 300, 0]), rot=spin(180)),
        layer(0, "page", [group(rect(420, 280, 16), PAPER, (PALE, 6))], pos=still([400, 320, 0])),
    ])


SCENES = {
    "math-teacher-near-the-blackboard": teacher,
    "student-doing-homework-at-desk": homework,
    "school-science-project": science,
    "graphic-designer-s-workspace": designer,
    "collaborative-file-organization": files,
    "waiting-for-upload-or-download": waiting,
    "page-is-under-construction": construction,
}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "loaders")
    os.makedirs(root, exist_ok=True)
    for name, make in SCENES.items():
        manifest = {"version": "1", "generator": "quirn make_loaders", "animations": [{"id": name}]}
        path = os.path.join(root, name + ".lottie")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            # Fixed time stamps keep the archives byte-identical between runs.
            for entry, text in (("manifest.json", json.dumps(manifest)),
                                ("animations/%s.json" % name, json.dumps(make(), separators=(",", ":")))):
                info = zipfile.ZipInfo(entry, date_time=(2026, 1, 1, 0, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, text)
        print(path)


if __name__ == "__main__":
    main()
