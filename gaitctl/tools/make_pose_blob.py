#!/usr/bin/python3
"""Writes the pose view's body model: the blob that gaitctl compiles in.

  make_pose_blob.py OUT.bin

The figure is described below in the trunk frame (x forward, y left, z up,
metres) with every joint at zero; each part is moved into the frame of the
link that carries it. The link table repeats the robot description's tree
(gaitctl's tests hold it against the kinematics library's model). The build
fails when the figure's counts drift from the ones the format fixes.
"""
import math
import struct
import sys

# parent, joint (index into the daemon's joint order, -1 none), pos, quat w x y z
LINKS = [
    (-1, -1, (0, 0, 0.12), (1, 0, 0, 0)),  # trunk_base
    (0, 0, (0.006, 0.0175, -0.005), (0, -0.707107, -0.707107, 0)),  # yaw2roll
    (1, 1, (0, 0.0165, 0.0125), (0.707107, -0.707107, 0, 0)),  # hip_l
    (2, 2, (0.025, 0, -0.0185), (0.5, -0.5, 0.5, -0.5)),  # left_upper_leg
    (3, 3, (0.022, 0.0357771, -0.004), (0, 0.707107, 0.707107, 0)),  # leg
    (4, 4, (0, 0.042, -0.026), (0, 1, 0, 0)),  # ankle_left
    (0, 5, (0.026, 0.0145011, 0.0324424), (0, 0, -0.707107, 0.707107)),  # neck
    (6, 6, (0, -0.05, 0), (0, 1, 0, 0)),  # neck_pitch
    (7, 7, (0, 0.0186931, -0.0145), (0, 0, -0.707107, -0.707107)),  # yaw_roll_motion
    (8, 8, (-0.0179, 0, 0.0145), (0.707107, 0, -0.707107, 0)),  # bottom_head_shell
    (0, 10, (0.006, -0.0175, -0.005), (0, -0.707107, -0.707107, 0)),  # bearing_roll
    (10, 11, (0, 0.0165, 0.0125), (0, 0, 0.707107, 0.707107)),  # hip_l_2
    (11, 12, (0.025, 0, -0.0185), (0.5, -0.5, 0.5, -0.5)),  # right_upper_leg
    (12, 13, (-0.022, 0.0357771, -0.004), (0, 1, 0, 0)),  # leg_2
    (13, 14, (-0.042, 0, -0.026), (0, -0.707107, 0.707107, 0)),  # ankle_right
]

MESH_COUNT, LINK_COUNT, PART_COUNT = 28, 15, 58
VERTEX_TOTAL, TRIANGLE_TOTAL = 2622, 5714
BLOB_BYTES = 68622


# ---- shapes: each returns (vertices, triangles) centred on its origin ----

def ellipsoid(rx, ry, rz, seg, rings):
    """Closed: seg * (rings - 1) + 2 vertices, 2 * seg * (rings - 1) triangles."""
    verts = [(0, 0, rz)]
    for i in range(1, rings):
        th = math.pi * i / rings
        for j in range(seg):
            ph = 2 * math.pi * j / seg
            verts.append((rx * math.sin(th) * math.cos(ph), ry * math.sin(th) * math.sin(ph),
                          rz * math.cos(th)))
    verts.append((0, 0, -rz))
    tris = []
    last = len(verts) - 1
    for j in range(seg):
        tris.append((0, 1 + j, 1 + (j + 1) % seg))
    for i in range(rings - 2):
        a, b = 1 + i * seg, 1 + (i + 1) * seg
        for j in range(seg):
            k = (j + 1) % seg
            tris += [(a + j, b + j, b + k), (a + j, b + k, a + k)]
    base = 1 + (rings - 2) * seg
    for j in range(seg):
        tris.append((base + j, last, base + (j + 1) % seg))
    return verts, tris


def dome(rx, ry, rz, seg, rings):
    """Open shell: seg * rings + 1 vertices, seg * (2 * rings - 1) triangles."""
    verts = [(0, 0, rz)]
    for i in range(1, rings + 1):
        th = 0.5 * math.pi * i / rings
        for j in range(seg):
            ph = 2 * math.pi * j / seg
            verts.append((rx * math.sin(th) * math.cos(ph), ry * math.sin(th) * math.sin(ph),
                          rz * math.cos(th)))
    tris = [(0, 1 + j, 1 + (j + 1) % seg) for j in range(seg)]
    for i in range(rings - 1):
        a, b = 1 + i * seg, 1 + (i + 1) * seg
        for j in range(seg):
            k = (j + 1) % seg
            tris += [(a + j, b + j, b + k), (a + j, b + k, a + k)]
    return verts, tris


def cylinder(rx, ry, h, seg):
    """Capped, along z: 2 * seg + 2 vertices, 4 * seg triangles."""
    verts = [(0, 0, h / 2), (0, 0, -h / 2)]
    for z in (h / 2, -h / 2):
        for j in range(seg):
            ph = 2 * math.pi * j / seg
            verts.append((rx * math.cos(ph), ry * math.sin(ph), z))
    tris = []
    for j in range(seg):
        k = (j + 1) % seg
        top_j, top_k, bot_j, bot_k = 2 + j, 2 + k, 2 + seg + j, 2 + seg + k
        tris += [(0, top_j, top_k), (1, bot_k, bot_j), (top_j, bot_j, bot_k), (top_j, bot_k, top_k)]
    return verts, tris


def torus(big, small, seg, sides):
    """About z: seg * sides vertices, 2 * seg * sides triangles."""
    verts = []
    for i in range(seg):
        u = 2 * math.pi * i / seg
        for j in range(sides):
            v = 2 * math.pi * j / sides
            r = big + small * math.cos(v)
            verts.append((r * math.cos(u), r * math.sin(u), small * math.sin(v)))
    tris = []
    for i in range(seg):
        for j in range(sides):
            a, b = i * sides + j, ((i + 1) % seg) * sides + j
            c, d = ((i + 1) % seg) * sides + (j + 1) % sides, i * sides + (j + 1) % sides
            tris += [(a, b, c), (a, c, d)]
    return verts, tris


def cells(sx, sy, sz, nx, ny, nz):
    """A box split into nx * ny * nz compartments, every wall kept (servo cases,
    battery packs): (nx + 1)(ny + 1)(nz + 1) vertices, two triangles a wall."""
    def index(i, j, k):
        return (i * (ny + 1) + j) * (nz + 1) + k
    verts = [(sx * (i / nx - 0.5), sy * (j / ny - 0.5), sz * (k / nz - 0.5))
             for i in range(nx + 1) for j in range(ny + 1) for k in range(nz + 1)]
    tris = []
    for i in range(nx + 1):
        for j in range(ny + 1):
            for k in range(nz + 1):
                if j < ny and k < nz:
                    a, b, c, d = index(i, j, k), index(i, j + 1, k), index(i, j + 1, k + 1), index(i, j, k + 1)
                    tris += [(a, b, c), (a, c, d)]
                if i < nx and k < nz:
                    a, b, c, d = index(i, j, k), index(i, j, k + 1), index(i + 1, j, k + 1), index(i + 1, j, k)
                    tris += [(a, b, c), (a, c, d)]
                if i < nx and j < ny:
                    a, b, c, d = index(i, j, k), index(i + 1, j, k), index(i + 1, j + 1, k), index(i, j + 1, k)
                    tris += [(a, b, c), (a, c, d)]
    return verts, tris


def plate(sx, sy, sz, nx, ny):
    """A slab on an nx * ny grid with a hole in every cell of odd row and odd
    column: 2 (nx + 1)(ny + 1) vertices."""
    def index(i, j, top):
        return 2 * (i * (ny + 1) + j) + top
    verts = []
    for i in range(nx + 1):
        for j in range(ny + 1):
            for top in (0, 1):
                verts.append((sx * (i / nx - 0.5), sy * (j / ny - 0.5), sz * (top - 0.5)))
    tris = []
    for i in range(nx):
        for j in range(ny):
            corners = [(i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)]
            hole = i % 2 == 1 and j % 2 == 1 and i < nx - 1 and j < ny - 1
            if hole:
                for (a, b), (c, d) in zip(corners, corners[1:] + corners[:1]):
                    p, q, r, s = index(a, b, 0), index(c, d, 0), index(c, d, 1), index(a, b, 1)
                    tris += [(p, r, q), (p, s, r)]
            else:
                t = [index(a, b, 1) for a, b in corners]
                u = [index(a, b, 0) for a, b in corners]
                tris += [(t[0], t[1], t[2]), (t[0], t[2], t[3]), (u[0], u[2], u[1]), (u[0], u[3], u[2])]
    rim = [(i, 0) for i in range(nx)] + [(nx, j) for j in range(ny)] + \
          [(i, ny) for i in range(nx, 0, -1)] + [(0, j) for j in range(ny, 0, -1)]
    for (a, b), (c, d) in zip(rim, rim[1:] + rim[:1]):
        p, q, r, s = index(a, b, 0), index(c, d, 0), index(c, d, 1), index(a, b, 1)
        tris += [(p, q, r), (p, r, s)]
    return verts, tris


def moved(shape, offset=(0, 0, 0), scale=(1, 1, 1)):
    verts, tris = shape
    return [tuple(o + s * v for o, s, v in zip(offset, scale, p)) for p in verts], tris


def joined(*shapes):
    verts, tris = [], []
    for v, t in shapes:
        base = len(verts)
        verts += v
        tris += [(a + base, b + base, c + base) for a, b, c in t]
    return verts, tris


# ---- the 28 meshes, in index order ----

MESHES = {
    "servo": joined(cells(0.024, 0.014, 0.02, 4, 2, 3),
                    moved(cylinder(0.005, 0.005, 0.004, 12), (0.006, 0, 0.012))),
    "bracket": plate(0.028, 0.02, 0.0025, 7, 5),
    "trunk_top": joined(dome(0.042, 0.034, 0.03, 15, 10),
                        moved(cells(0.05, 0.036, 0.01, 4, 3, 1), (0, 0, -0.004))),
    "trunk_back": plate(0.04, 0.05, 0.006, 5, 9),
    "trunk_bottom": moved(dome(0.04, 0.032, 0.02, 13, 8), scale=(1, 1, -1)),
    "trunk_front": cells(0.008, 0.04, 0.03, 2, 5, 4),
    "hip_yaw_housing": cylinder(0.01, 0.01, 0.012, 24),
    "hip_yaw_cap": torus(0.008, 0.002, 10, 4),
    "hip_roll_block": cells(0.016, 0.012, 0.018, 3, 2, 3),
    "thigh": ellipsoid(0.012, 0.009, 0.026, 8, 6),
    "thigh_stripe": torus(0.011, 0.0015, 12, 3),
    "shin": ellipsoid(0.01, 0.008, 0.027, 8, 14),
    "foot": cells(0.06, 0.024, 0.008, 8, 3, 2),
    "heel_left": ellipsoid(0.008, 0.011, 0.005, 5, 4),
    "heel_right": ellipsoid(0.008, 0.011, 0.005, 6, 4),
    "toe_left": dome(0.012, 0.012, 0.008, 9, 4),
    "toe_right": dome(0.012, 0.012, 0.008, 9, 5),
    "neck_front": cylinder(0.004, 0.008, 0.05, 36),
    "neck_back": cylinder(0.004, 0.008, 0.05, 39),
    "neck_pitch_plate": plate(0.02, 0.012, 0.003, 5, 3),
    "head_collar": torus(0.012, 0.003, 32, 6),
    "head_base": cells(0.06, 0.036, 0.012, 6, 3, 2),
    "cheek_left": dome(0.012, 0.02, 0.006, 24, 8),
    "cheek_right": dome(0.012, 0.02, 0.006, 27, 7),
    "eye_left": joined(cylinder(0.006, 0.006, 0.004, 18),
                       moved(torus(0.006, 0.0012, 18, 6), (0, 0, 0.002))),
    "head_dome": dome(0.045, 0.03, 0.025, 11, 18),
    "eye_right": joined(cylinder(0.006, 0.006, 0.004, 18),
                        moved(torus(0.006, 0.0012, 18, 6), (0, 0, 0.002))),
    "head_bracket": plate(0.022, 0.018, 0.0025, 3, 3),
}

# ---- the parts: link, mesh, colour, centre and facing in the trunk frame at
# the zero pose; "up" keeps the mesh's z up, a vector turns its z onto it ----

SERVO, BRACKET = (73, 73, 73), (182, 194, 204)
X, Y, NY = (1, 0, 0), (0, 1, 0), (0, -1, 0)


def leg(side):
    """The leg parts of one side (1 left, -1 right), per link in the left leg's
    record order."""
    def at(x, y, z):
        return (x, side * y, z)

    thigh_axis = (-0.036, side * -0.004, -0.021)
    shin_axis = (0, side * 0.026, -0.042)
    outward = (0, side, 0)
    return {
        "hip_yaw": [
            ("hip_yaw_housing", (165, 165, 165), at(0.006, 0.018, 0.112), "up"),
            ("servo", SERVO, at(0.014, 0.018, 0.102), X),
            ("bracket", BRACKET, at(0.006, 0.018, 0.106), "up"),
            ("hip_yaw_cap", (59, 97, 180), at(0.006, 0.018, 0.119), "up"),
        ],
        "hip_roll": [
            ("bracket", BRACKET, at(0.022, 0.03, 0.102), outward),
            ("hip_roll_block", (230, 230, 230), at(0.012, 0.036, 0.102), "up"),
        ],
        "upper_leg": [
            ("thigh", (221, 221, 221), at(-0.014, 0.044, 0.0915), thigh_axis),
            ("servo", SERVO, at(0.004, 0.048, 0.102), outward),
            ("thigh_stripe", (137, 218, 211), at(-0.014, 0.044, 0.0915), thigh_axis),
            ("bracket", BRACKET, at(-0.014, 0.034, 0.0915), outward),
            ("servo", SERVO, at(-0.032, 0.046, 0.081), outward),
        ],
        "lower_leg": [
            ("shin", (207, 219, 229), at(-0.032, 0.051, 0.06), shin_axis),
            ("servo", SERVO, at(-0.032, 0.058, 0.042), outward),
        ],
        "ankle": [
            ("foot", (138, 174, 214), at(-0.022, 0.05, 0.01), "up"),
            ("heel_left" if side > 0 else "heel_right", (232, 146, 42), at(-0.052, 0.05, 0.012), "up"),
            ("bracket", BRACKET, at(-0.032, 0.058, 0.026), outward),
            ("toe_left" if side > 0 else "toe_right", (250, 182, 1), at(0.01, 0.05, 0.012), "up"),
        ],
    }


LEFT, RIGHT = leg(1), leg(-1)


def reordered(parts, order):
    """The right leg's records of a link come in another order."""
    return [parts[i] for i in order]


# Per link, in record order.
PARTS = [
    [
        ("bracket", BRACKET, (0.006, 0, 0.108), "up"),
        ("trunk_top", (234, 234, 234), (0, 0, 0.128), "up"),
        ("trunk_back", (89, 96, 102), (-0.036, 0, 0.122), X),
        ("servo", SERVO, (0.006, 0.018, 0.124), "up"),
        ("servo", SERVO, (0.006, -0.018, 0.124), "up"),
        ("trunk_bottom", (234, 234, 234), (0, 0, 0.118), "up"),
        ("trunk_front", BRACKET, (0.036, 0, 0.122), "up"),
    ],
    LEFT["hip_yaw"],
    LEFT["hip_roll"],
    LEFT["upper_leg"],
    LEFT["lower_leg"],
    LEFT["ankle"],
    [
        ("neck_front", (248, 135, 1), (0.032, 0, 0.177), "up"),
        ("servo", SERVO, (0.026, 0.006, 0.152), Y),
        ("servo", SERVO, (0.026, 0.006, 0.202), Y),
        ("neck_back", (248, 135, 1), (0.02, 0, 0.177), "up"),
    ],
    [
        ("neck_pitch_plate", (89, 96, 102), (0.026, 0.01, 0.211), Y),
        ("bracket", BRACKET, (0.026, 0, 0.214), "up"),
    ],
    [
        ("head_collar", (196, 226, 243), (0.02, 0, 0.226), "up"),
        ("servo", SERVO, (0.015, 0, 0.232), "up"),
        ("head_bracket", BRACKET, (0.01, 0, 0.236), X),
    ],
    [
        ("head_base", (89, 96, 102), (0.045, 0, 0.238), "up"),
        ("servo", SERVO, (0.06, 0, 0.232), Y),
        ("cheek_left", (217, 193, 221), (0.045, 0.02, 0.246), Y),
        ("servo", SERVO, (0.02, 0, 0.245), "up"),
        ("cheek_right", (217, 193, 221), (0.045, -0.02, 0.246), NY),
        ("eye_left", (250, 182, 1), (0.083, 0.012, 0.25), X),
        ("head_dome", (230, 230, 230), (0.045, 0, 0.244), "up"),
        ("eye_right", (250, 182, 1), (0.083, -0.012, 0.25), X),
    ],
    reordered(RIGHT["hip_yaw"], [0, 1, 3, 2]),
    reordered(RIGHT["hip_roll"], [1, 0]),
    reordered(RIGHT["upper_leg"], [1, 3, 2, 0, 4]),
    reordered(RIGHT["lower_leg"], [1, 0]),
    reordered(RIGHT["ankle"], [3, 0, 2, 1]),
]


# ---- rotations: quaternions w, x, y, z ----

def q_mul(a, b):
    return (a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
            a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
            a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
            a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0])


def q_conj(q):
    return (q[0], -q[1], -q[2], -q[3])


def q_unit(q):
    n = math.sqrt(sum(c * c for c in q))
    return tuple(c / n for c in q)


def q_rotate(q, v):
    return q_mul(q_mul(q, (0.0,) + tuple(v)), q_conj(q))[1:]


def z_onto(direction):
    """The shortest rotation that carries +z onto `direction`."""
    n = math.sqrt(sum(c * c for c in direction))
    d = tuple(c / n for c in direction)
    if d[2] < -0.999999:
        return (0.0, 1.0, 0.0, 0.0)
    return q_unit((1.0 + d[2], -d[1], d[0], 0.0))


def zero_pose_frames():
    frames = []
    for parent, _, pos, quat in LINKS:
        q = q_unit(quat)
        if parent < 0:
            frames.append((q, pos))
        else:
            pq, pp = frames[parent]
            frames.append((q_mul(pq, q), tuple(a + b for a, b in zip(pp, q_rotate(pq, pos)))))
    return frames


# ---- the blob ----

def blob():
    names = list(MESHES)
    frames = zero_pose_frames()
    out = bytearray(b"ZORL")
    out += struct.pack("<IHHH", 1, len(MESHES), len(LINKS), sum(len(p) for p in PARTS))
    for verts, tris in MESHES.values():
        out += struct.pack("<HH", len(verts), len(tris))
        for v in verts:
            out += struct.pack("<3f", *v)
        for t in tris:
            out += struct.pack("<3H", *t)
    for parent, joint, pos, quat in LINKS:
        axis = (0, 0, 0) if joint < 0 else (0, 0, 1)
        out += struct.pack("<hh3f4f3f", parent, joint, *pos, *quat, *axis)
    for link, parts in enumerate(PARTS):
        lq, lp = frames[link]
        for mesh, colour, centre, facing in parts:
            world_q = (1.0, 0.0, 0.0, 0.0) if facing == "up" else z_onto(facing)
            local_q = q_mul(q_conj(lq), world_q)
            local_p = q_rotate(q_conj(lq), tuple(c - p for c, p in zip(centre, lp)))
            out += struct.pack("<HH4B3f4f", link, names.index(mesh), *colour, 0, *local_p, *local_q)
    return bytes(out)


def check(data):
    verts = sum(len(v) for v, _ in MESHES.values())
    tris = sum(len(t) for _, t in MESHES.values())
    counts = (len(MESHES), len(LINKS), sum(len(p) for p in PARTS), verts, tris, len(data))
    wanted = (MESH_COUNT, LINK_COUNT, PART_COUNT, VERTEX_TOTAL, TRIANGLE_TOTAL, BLOB_BYTES)
    if counts != wanted:
        sys.exit(f"body model counts {counts}, want {wanted}")
    placed = {mesh for parts in PARTS for mesh, *_ in parts}
    if placed != set(MESHES):
        sys.exit(f"meshes no part places: {sorted(set(MESHES) - placed)}")
    for name, (v, t) in MESHES.items():
        reach = max(math.sqrt(sum(c * c for c in p)) for p in v)
        if not (17 <= len(v) <= 199 and 30 <= len(t) <= 395 and reach <= 0.08):
            sys.exit(f"mesh {name}: {len(v)} vertices, {len(t)} triangles, reach {reach:.3f} m")
        if any(i >= len(v) for tri in t for i in tri):
            sys.exit(f"mesh {name}: triangle index out of range")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    data = blob()
    check(data)
    with open(sys.argv[1], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
