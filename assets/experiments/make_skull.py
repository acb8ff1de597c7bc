#!/usr/bin/env python3
"""Writes skull.obj: a low-poly skull for the mesh viewer, made from a sphere that is shaped
into a cranium with brow, eye sockets, cheekbones, a nasal opening and a narrower jaw.

Run from this folder: python3 make_skull.py > skull.obj. The output is deterministic."""
import math

LAT, LON = 40, 48  # rings and segments: 2 x 48 x 39 = 3744 triangles


def bump(d, width):
    return math.exp(-(d / width) ** 2)


def shape(theta, phi):
    # theta 0 (top) .. pi (bottom); phi around, 0 facing the viewer (+z).
    x = math.sin(theta) * math.sin(phi)
    y = math.cos(theta)
    z = math.sin(theta) * math.cos(phi)
    # Cranium: longer front to back, a little narrower at the sides.
    x *= 0.82
    z *= 1.05
    r = 1.0
    front = max(0.0, math.cos(phi))  # 1 at the face, 0 at the sides and back
    # The face lies below the brow: pull it in and narrow the jaw towards the chin.
    if y < 0.05:
        t = (0.05 - y) / 1.05
        x *= 1 - 0.38 * t
        z *= 1 - 0.22 * t * (1 - front) - 0.08 * t
        y *= 1 + 0.25 * t
    # Brow ridge.
    r += 0.06 * front * bump(y - 0.12, 0.07)
    # Eye sockets, left and right of the middle.
    for side in (-1, 1):
        d = math.hypot((phi - side * 0.42) * 1.1, y + 0.05)
        r -= 0.3 * front * bump(d, 0.17)
    # Nasal opening.
    r -= 0.22 * front * bump(math.hypot(phi * 2.2, y + 0.3), 0.1)
    # Cheekbones.
    for side in (-1, 1):
        r += 0.07 * bump(math.hypot(phi - side * 0.95, y + 0.22), 0.2)
    # Teeth line: a small ridge around the upper jaw.
    r += 0.03 * front * bump(y + 0.55, 0.03)
    return x * r, y * r, z * r


def main():
    verts = []
    verts.append(shape(0.0, 0.0))
    for i in range(1, LAT):
        theta = math.pi * i / LAT
        for j in range(LON):
            phi = 2 * math.pi * j / LON - math.pi
            verts.append(shape(theta, phi))
    verts.append(shape(math.pi, 0.0))
    faces = []
    top, bottom = 1, len(verts)

    def ring(i, j):
        return 2 + (i - 1) * LON + (j % LON)

    for j in range(LON):  # counter-clockwise seen from outside
        faces.append((top, ring(1, j + 1), ring(1, j)))
    for i in range(1, LAT - 1):
        for j in range(LON):
            a, b = ring(i, j), ring(i, j + 1)
            c, d = ring(i + 1, j), ring(i + 1, j + 1)
            faces.append((a, b, d))
            faces.append((a, d, c))
    for j in range(LON):
        faces.append((bottom, ring(LAT - 1, j), ring(LAT - 1, j + 1)))
    print("# Quirn low-poly skull, written by make_skull.py")
    print("o skull")
    for v in verts:
        print("v %.5f %.5f %.5f" % v)
    for f in faces:
        print("f %d %d %d" % f)


if __name__ == "__main__":
    main()
