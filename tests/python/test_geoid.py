"""geoid= of Datum.transform: heights above proj-data's EGM96 geoid at the global geodetic end,
against PROJ's geoid heights N on the same file, and the refusals."""

import os
import struct

import numpy as np
import pytest

import datumshift
from conftest import PROJ_DATA

EGM96 = os.path.join(PROJ_DATA, "egm96_15.gtx")
needs_egm96 = pytest.mark.skipif(not os.path.exists(EGM96), reason="proj-data's egm96_15.gtx is not installed")

# lat, lon, N: `echo 'lon lat 0' | cct -d 9 +proj=vgridshift +grids=egm96_15.gtx +multiplier=1`
# (PROJ 9.1) answers h = 0 + N.
PROJ_N = np.array([(52.0, 5.0, 43.418041229), (0.0, 0.0, 17.161579132), (-17.3, 179.9, 50.623479462),
                   (65.2, -179.93, 4.759717453), (10.0, 180.0, 12.684123039), (10.0, -180.0, 12.684123039),
                   (89.95, 12.34, 13.654137680), (-89.9, -70.2, -29.556689987), (35.36, 138.7, 41.325394958)])


def write_gtx(path, south, west, dlat, dlon, rows, cols, nodes, cut=0):
    data = struct.pack(">4d2i", south, west, dlat, dlon, rows, cols) + struct.pack(f">{len(nodes)}f", *nodes)
    with open(path, "wb") as f:
        f.write(data[:len(data) - cut])
    return path


@needs_egm96
def test_heights_in_and_out_are_above_the_geoid():
    d = datumshift.Datum("Amersfoort2008")
    lat, lon, n = PROJ_N.T
    H = np.full(lat.shape, 20.0)
    x1, y1, z1, ok1 = d.transform(lat, lon, H, src="global-llh", dst="global-xyz", geoid=EGM96)
    x2, y2, z2, ok2 = d.transform(lat, lon, H + n, src="global-llh", dst="global-xyz")
    assert ok1.all() and ok2.all()
    for p, q in ((x1, x2), (y1, y2), (z1, z2)):
        np.testing.assert_allclose(p, q, rtol=0, atol=2e-6)
    # Out: H = h - N at the output point.
    _, _, h, ok = d.transform(x2, y2, z2, src="global-xyz", dst="global-llh", geoid=EGM96)
    assert ok.all()
    np.testing.assert_allclose(h, H, rtol=0, atol=2e-6)


@needs_egm96
def test_an_epsg_geographic_global_end_takes_the_geoid():
    d = datumshift.Datum("Amersfoort2008")
    a = d.transform(52.1, 5.2, 7.0, src="EPSG:4258", dst="local-llh", geoid=EGM96)
    b = d.transform(52.1, 5.2, 7.0, src="global-llh", dst="local-llh", geoid=EGM96)
    assert a[3] and b[3]
    assert float(a[2]) == pytest.approx(float(b[2]), abs=1e-9)


def test_a_point_outside_the_grid_fails_with_its_reason(tmp_path):
    small = write_gtx(str(tmp_path / "small.gtx"), 51.0, 4.0, 1.0, 1.0, 2, 2, [1.0, 2.0, 3.0, 4.0])
    d = datumshift.Datum("Amersfoort2008")
    _, _, h, ok = d.transform([51.5, 52.5], [4.5, 5.5], [0.0, 0.0], src="global-llh", dst="global-xyz", geoid=small)
    assert ok.tolist() == [True, False]
    with pytest.raises(datumshift.TransformError, match="outside the geoid grid"):
        d.transform(52.5, 5.5, 0.0, src="global-llh", dst="global-xyz", geoid=small, errcheck=True)


@pytest.mark.parametrize("case", ["no global end", "damaged", "missing"])
def test_refusals(tmp_path, case):
    good = write_gtx(str(tmp_path / "good.gtx"), 51.0, 4.0, 1.0, 1.0, 2, 2, [1.0, 2.0, 3.0, 4.0])
    damaged = write_gtx(str(tmp_path / "damaged.gtx"), 51.0, 4.0, 1.0, 1.0, 2, 2, [1.0, 2.0, 3.0, 4.0], cut=1)
    d = datumshift.Datum("Amersfoort2008")
    src, dst, geoid, text = {
        "no global end": ("local-llh", "local-xyz", good, "global geodetic end"),
        "damaged": ("global-llh", "local-llh", damaged, "damaged"),
        "missing": ("global-llh", "local-llh", str(tmp_path / "none.gtx"), "cannot open"),
    }[case]
    with pytest.raises(ValueError, match=text):
        d.transform(51.5, 4.5, 0.0, src=src, dst=dst, geoid=geoid)


def test_a_changed_geoid_file_is_read_again_and_threads_share_the_grid(tmp_path):
    from concurrent.futures import ThreadPoolExecutor
    path = str(tmp_path / "changing.gtx")
    d = datumshift.Datum("Amersfoort2008")
    lat, lon, H = 51.5, 4.5, 10.0
    for n in (1.0, 3.0, 2.5):
        write_gtx(path, 51.0, 4.0, 1.0, 1.0, 2, 2, [n] * 4)
        # The same size each time: a later modification time alone tells the file changed.
        stamp = os.stat(path).st_mtime_ns + int(n * 1e9)
        os.utime(path, ns=(stamp, stamp))
        want = d.transform(lat, lon, H + n, src="global-llh", dst="global-xyz")
        with ThreadPoolExecutor(max_workers=4) as pool:
            runs = list(pool.map(lambda _: d.transform(lat, lon, H, src="global-llh", dst="global-xyz", geoid=path),
                                 range(16)))
        for got in runs:
            assert got[3]
            for p, q in zip(got[:3], want[:3]):
                assert float(p) == pytest.approx(float(q), abs=1e-6)


def test_a_projected_end_of_the_global_frame_takes_the_geoid(tmp_path):
    # N = 40 + 0.5 (lat - 51) + 0.25 (lon - 4) over 51..53 N, 4..6 E: bilinear, exact between nodes.
    nodes = [40.0 + 0.5 * r + 0.25 * c for r in range(3) for c in range(3)]
    grid = write_gtx(str(tmp_path / "plane.gtx"), 51.0, 4.0, 1.0, 1.0, 3, 3, nodes)
    d = datumshift.Datum("Amersfoort2008")
    # ETRS89 / UTM 31N of 52.1 N, 5.3 E: echo '5.3 52.1 0' | cct -d 6 +proj=utm +zone=31 +ellps=GRS80
    e, n = 657533.832167, 5774656.192542
    N = 40.0 + 0.5 * 1.1 + 0.25 * 1.3
    a = d.transform(e, n, 7.0, src="EPSG:25831", dst="local-llh", geoid=grid)
    b = d.transform(52.1, 5.3, 7.0 + N, src="global-llh", dst="local-llh")
    assert a[3] and b[3]
    for p, q in zip(a[:3], b[:3]):
        assert float(p) == pytest.approx(float(q), abs=1e-6)
    back = d.transform(a[0], a[1], a[2], src="local-llh", dst="EPSG:25831", geoid=grid)
    assert back[3]
    assert float(back[2]) == pytest.approx(7.0, abs=1e-6)
