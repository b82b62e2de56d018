"""accuracy=True of Datum.transform: the grid's accuracy in metres as a fifth array, on a grid
written here with the same accuracies at every node and on proj-data's nzgd2kgrid0005.gsb at its
nodes (read here from the file), in metres by the radii of curvature computed here."""

import os
import struct

import numpy as np
import pytest

import datumshift
from conftest import PROJ_DATA, write_ntv2

ARCSEC = np.pi / (180.0 * 3600.0)


def radii(a, b, lat):
    """The meridian radius of curvature and the parallel's radius at latitude `lat` (degrees)."""
    e2 = 1.0 - (b / a) ** 2
    s = np.sin(np.radians(lat))
    w2 = 1.0 - e2 * s * s
    return a * (1.0 - e2) / w2 ** 1.5, a / np.sqrt(w2) * np.cos(np.radians(lat))


def test_a_fifth_array_in_metres(tmp_path):
    grid = write_ntv2(tmp_path / "acc.gsb", accuracy=(0.03, 0.04))
    d = datumshift.Datum("NTV2_USER")
    lat = np.array([[41.5, 45.25], [49.9, 60.0]])  # the last outside the grid
    lon = np.array([[1.5, 7.75], [0.1, 5.0]])
    four = d.transform(lat, lon, 0.0, src="local-llh", dst="global-llh", data_file=grid)
    assert len(four) == 4
    a, b, c, ok, acc = d.transform(lat, lon, 0.0, src="local-llh", dst="global-llh", data_file=grid,
                                   accuracy=True)
    assert acc.shape == lat.shape and acc.dtype == np.float64
    np.testing.assert_array_equal(ok, [[True, True], [True, False]])
    m, p = radii(6378137.0, 6356752.314, lat)  # the file's source ellipsoid
    want = np.hypot(0.03 * ARCSEC * m, 0.04 * ARCSEC * p)
    np.testing.assert_allclose(acc[ok], want[ok], rtol=1e-7)  # the nodes hold float32 numbers
    assert np.isnan(acc[1, 1])
    # Read as metres: sqrt(0.03² + 0.04²) = 0.05 everywhere the grid holds the point.
    *_, metres = d.transform(lat, lon, 0.0, src="local-llh", dst="global-xyz", data_file=grid, accuracy=True,
                             accuracy_unit="metres")
    np.testing.assert_allclose(metres[ok], 0.05, rtol=1e-7)
    with pytest.raises(ValueError, match="accuracy_unit"):
        d.transform(lat, lon, data_file=grid, accuracy=True, accuracy_unit="feet")


def test_masked_points_and_datums_without_accuracies(tmp_path):
    grid = write_ntv2(tmp_path / "acc.gsb", accuracy=(0.03, 0.04))
    lat = np.ma.masked_array([42.0, 43.0], mask=[False, True])
    *_, acc = datumshift.Datum("NTV2_USER").transform(lat, [2.0, 3.0], 0.0, data_file=grid, accuracy=True)
    assert isinstance(acc, np.ma.MaskedArray) and acc.mask.tolist() == [False, True]
    assert np.isfinite(acc[0])
    # A grid of zeros states none; so does a closed-form datum.
    zeros = write_ntv2(tmp_path / "zeros.gsb")
    assert np.isnan(datumshift.Datum("NTV2_USER").transform(42.0, 2.0, data_file=zeros, accuracy=True)[4])
    assert np.isnan(datumshift.Datum("Amersfoort2008").transform(52.0, 5.0, accuracy=True)[4])


NZ = os.path.join(PROJ_DATA, "nzgd2kgrid0005.gsb")


@pytest.mark.skipif(not os.path.exists(NZ), reason="proj-data's nzgd2kgrid0005.gsb is not installed")
def test_real_grid_at_its_nodes():
    with open(NZ, "rb") as f:
        data = f.read()
    south, _, east, west, dlat, dlon = struct.unpack_from("<8xd8xd8xd8xd8xd8xd", data, 176 + 4 * 16)
    columns = int(round((west - east) / dlon)) + 1
    d = datumshift.Datum("NTV2_USER")
    d.transform(-41.0, 174.0, data_file=NZ, src="local-llh", dst="local-xyz")  # holds the grid
    d.set_local_system("NZGD49")
    rows_cols = [(100, 40), (60, 120), (130, 90)]
    lat = np.array([(south + r * dlat) / 3600.0 for r, _ in rows_cols])
    lon = np.array([-(east + c * dlon) / 3600.0 for _, c in rows_cols])
    *_, ok, acc = d.transform(lat, lon, 0.0, src="local-llh", dst="global-llh", data_file=NZ, accuracy=True)
    nodes = [struct.unpack_from("<4f", data, 352 + 16 * (r * columns + c)) for r, c in rows_cols]
    m, p = radii(6378388.0, 6378388.0 * (1 - 1 / 297.0), lat)  # International 1924, the header's
    want = np.hypot([n[2] for n in nodes] * m * ARCSEC, [n[3] for n in nodes] * p * ARCSEC)
    assert ok.all()
    np.testing.assert_allclose(acc, want, rtol=1e-6)
