"""Shared set-up of the Python tests: a data folder of their own, named before the library loads,
the command-line program to compare with, and a writer of small NTv2 grids."""

import atexit
import os
import shutil
import struct
import subprocess
import tempfile

import numpy as np
import pytest

PROJ_DATA = os.environ.get("DATUMSHIFT_PROJ_DATA_DIR", "/usr/share/proj")
BETA2007 = os.path.join(PROJ_DATA, "BETA2007.gsb")

# The datums read their files when the library loads: DHDN90's grid is proj-data's BETA2007.
BASE = tempfile.mkdtemp(prefix="datumshift-python-")
atexit.register(shutil.rmtree, BASE, True)
os.makedirs(os.path.join(BASE, "datums"))
if os.path.exists(BETA2007):
    os.symlink(BETA2007, os.path.join(BASE, "datums", "DHDN90.gsb"))
os.environ["DATUMSHIFT_BASE_DIR"] = BASE

# Germany MV RD_83 reads the demo's synthetic sample, packed by the command-line program.
SAMPLE_MANIFEST = os.path.join(os.path.dirname(__file__), "..", "..", "data", "samples",
                               "germany-mv-rd83.sample.json")
SAMPLE_CONTAINER = os.path.join(BASE, "datums", "Germany MV RD_83.dff")
if os.environ.get("DATUMSHIFT_CLI"):
    subprocess.run([os.environ["DATUMSHIFT_CLI"], "dff", "pack", SAMPLE_MANIFEST, SAMPLE_CONTAINER],
                   check=True, capture_output=True, timeout=60)

needs_beta2007 = pytest.mark.skipif(not os.path.exists(BETA2007), reason="proj-data's BETA2007.gsb is missing")


def _record(keyword, value):
    key = keyword.encode("ascii").ljust(8)
    if isinstance(value, int):
        return key + struct.pack("<i4x", value)
    if isinstance(value, float):
        return key + struct.pack("<d", value)
    return key + value.encode("ascii").ljust(8)[:8]


def write_ntv2(path, source="TESTLOC", target="ETRS89", south=40.0, north=50.0, west=0.0, east=10.0,
               step=1.0, dlat=1.8, dlon=3.6, accuracy=(0.0, 0.0)):
    """An NTv2 grid (degrees, east positive) of one sub-grid whose every node shifts latitude by
    `dlat` and longitude by `dlon` arc-seconds east (NTv2 stores longitudes positive west, so
    `dlon` is stored negated); the shift is added from `source` to `target`. Every node's
    accuracy fields (latitude, longitude) hold `accuracy`."""
    rows = int(round((north - south) / step)) + 1
    cols = int(round((east - west) / step)) + 1
    out = [_record("NUM_OREC", 11), _record("NUM_SREC", 11), _record("NUM_FILE", 1),
           _record("GS_TYPE", "SECONDS"), _record("VERSION", "NTv2.0"), _record("SYSTEM_F", source),
           _record("SYSTEM_T", target), _record("MAJOR_F", 6378137.0), _record("MINOR_F", 6356752.314),
           _record("MAJOR_T", 6378137.0), _record("MINOR_T", 6356752.314)]
    out += [_record("SUB_NAME", "ONLY"), _record("PARENT", "NONE"), _record("CREATED", "20240101"),
            _record("UPDATED", "20240101"), _record("S_LAT", south * 3600.0), _record("N_LAT", north * 3600.0),
            _record("E_LONG", -east * 3600.0), _record("W_LONG", -west * 3600.0),
            _record("LAT_INC", step * 3600.0), _record("LONG_INC", step * 3600.0),
            _record("GS_COUNT", rows * cols)]
    out.append(struct.pack("<ffff", dlat, -dlon, *accuracy) * (rows * cols))
    out.append(b"END     " + bytes(8))
    with open(path, "wb") as f:
        f.write(b"".join(out))
    return str(path)


def write_geotiff(path, source=4289, target=4258, south=40.0, north=50.0, west=0.0, east=10.0, step=1.0,
                  dlat=1.8, dlon=3.6):
    """The grid of write_ntv2 as a GeoTIFF offset grid (little-endian, one uncompressed strip, two
    Float32 bands latitude_offset and longitude_offset in arc-seconds, positive east), written
    here byte by byte; the systems are EPSG codes (the source as the GeodeticCRSGeoKey)."""
    rows = int(round((north - south) / step)) + 1
    cols = int(round((east - west) / step)) + 1
    pixels = struct.pack("<ff", dlat, dlon) * (rows * cols)
    keys = struct.pack("<16H", 1, 1, 1, 3, 1024, 0, 1, 2, 1025, 0, 1, 2, 2048, 0, 1, source)
    meta = ("<GDALMetadata><Item name=\"TYPE\">HORIZONTAL_OFFSET</Item>"
            f"<Item name=\"target_crs_epsg_code\">{target}</Item>"
            "<Item name=\"DESCRIPTION\" sample=\"0\" role=\"description\">latitude_offset</Item>"
            "<Item name=\"DESCRIPTION\" sample=\"1\" role=\"description\">longitude_offset</Item>"
            "</GDALMetadata>").encode("ascii") + b"\0"
    blobs = [("scale", struct.pack("<3d", step, step, 0.0)),
             ("tie", struct.pack("<6d", 0, 0, 0, west, north, 0)), ("keys", keys), ("meta", meta),
             ("pixels", pixels)]
    entries = 16
    offset = 8 + 2 + 12 * entries + 4
    where = {}
    for name, blob in blobs:
        where[name] = offset
        offset += len(blob) + (len(blob) & 1)
    # (tag, type, count, value or offset): SHORT 3, LONG 4, ASCII 2, DOUBLE 12.
    tags = [(256, 4, 1, cols), (257, 4, 1, rows), (258, 3, 2, 32 | (32 << 16)), (259, 3, 1, 1),
            (262, 3, 1, 1), (273, 4, 1, where["pixels"]), (277, 3, 1, 2), (278, 4, 1, rows),
            (279, 4, 1, len(pixels)), (284, 3, 1, 1), (338, 3, 1, 0), (339, 3, 2, 3 | (3 << 16)),
            (33550, 12, 3, where["scale"]), (33922, 12, 6, where["tie"]), (34735, 3, 16, where["keys"]),
            (42112, 2, len(meta), where["meta"])]
    assert len(tags) == entries
    out = [b"II*\0", struct.pack("<I", 8), struct.pack("<H", entries)]
    out += [struct.pack("<HHII", *t) for t in tags]
    out.append(struct.pack("<I", 0))
    for _, blob in blobs:
        out.append(blob + (b"\0" if len(blob) & 1 else b""))
    with open(path, "wb") as f:
        f.write(b"".join(out))
    return str(path)


@pytest.fixture
def shift_grid(tmp_path):
    """A constant-shift grid over 40–50° N, 0–10° E: +1.8″ latitude, +3.6″ longitude (east) from
    the local system TESTLOC to ETRS89."""
    return write_ntv2(tmp_path / "shift.gsb")


CLI = os.environ.get("DATUMSHIFT_CLI")


def cli_transform(name, points, src, dst, data_file=None, radians=False):
    """What `datumshift transform` gives for the points (an N×3 array): an N×3 array, NaN where
    a line failed. Its output is the shortest text that reads back as the same double."""
    if not CLI:
        pytest.skip("DATUMSHIFT_CLI names no command-line program")
    args = [CLI, "transform", name, "--from", src, "--to", dst]
    if data_file:
        args += ["--data-file", data_file]
    if radians:
        args.append("--radians")
    text = "".join(f"{a!r} {b!r} {c!r}\n" for a, b, c in np.asarray(points, dtype=float))
    run = subprocess.run(args, input=text, capture_output=True, text=True, timeout=60)
    rows = []
    for line in run.stdout.splitlines():
        rows.append([np.nan] * 3 if line.startswith("#") else [float(v) for v in line.split()])
    # A datum without usable data stops the run at the first point: the points after it fail too.
    if "so the run stopped at the first" in run.stderr:
        rows += [[np.nan] * 3] * (len(points) - len(rows))
    return np.array(rows, dtype=float).reshape(-1, 3)


def same_bits(x, y):
    """True when the two float64 arrays hold the same bits, NaN included."""
    x = np.ascontiguousarray(x, dtype=np.float64)
    y = np.ascontiguousarray(y, dtype=np.float64)
    return x.shape == y.shape and np.array_equal(x.view(np.uint64), y.view(np.uint64))
