"""The Python module against the command-line program (bit for bit), PROJ (independently) and
arithmetic on small grids the tests write."""

import os
import threading

import numpy as np
import pytest

import datumshift
from conftest import BASE, BETA2007, cli_transform, needs_beta2007, same_bits, write_ntv2

KINDS = ["global-llh", "global-xyz", "local-xyz", "local-llh"]
ARCSEC = 1.0 / 3600.0


def area(south, north, west, east, n, seed=7, height=(0.0, 900.0)):
    rng = np.random.default_rng(seed)
    return (rng.uniform(south, north, n), rng.uniform(west, east, n), rng.uniform(*height, n))


def to_kind(datum, lat, lon, h, kind, data_file=None):
    """Points of an area as the input of `kind`, made by the module from global geodetic ones."""
    a, b, c, ok = datum.transform(lat, lon, h, src="global-llh", dst=kind, data_file=data_file)
    assert ok.all()
    return a, b, c


# -- the catalogue and its queries ------------------------------------------------------------

def test_datums_lists_every_registered_datum_with_its_state():
    listed = {d.name: d for d in datumshift.datums()}
    assert len(listed) >= 40
    amersfoort = listed["Amersfoort2008"]
    assert (amersfoort.status, amersfoort.status_code, amersfoort.usable, amersfoort.data_file) == \
        ("DATUM_OK", 0, True, "")
    egsa = listed["EGSA87"]  # its container is not in the tests' data folder
    assert not egsa.usable
    assert egsa.status == "CONTAINER_E_FILE_NOT_FOUND" and egsa.status_code == 0x80030002
    assert egsa.data_file == os.path.join(BASE, "datums", "EGSA87.dff")
    assert egsa.reason


def test_library_reads_the_data_folder_named_before_it_loaded():
    assert datumshift.base_folder() == BASE


@needs_beta2007
def test_datum_tells_its_systems_and_ellipsoids():
    d = datumshift.Datum("dhdn90")  # any letter case
    assert d.name == "DHDN90" and d.status == "DATUM_OK"
    assert d.data_file == os.path.join(BASE, "datums", "DHDN90.gsb")
    assert (d.source_system, d.target_system, d.local_system) == ("DHDN90", "ETRS89", "DHDN90")
    ell = d.ellipsoids
    assert ell["source"][0] == 6377397.155  # Bessel 1841, as BETA2007's header gives it
    assert ell["target"][0] == 6378137.0
    assert ("local", 6378137.0, 298.257222101) in ell["used"]
    closed = datumshift.Datum("S_JTSK05")
    assert (closed.source_system, closed.target_system, closed.local_system) == ("WGS84", "S_JTSK05", "WGS84")
    assert closed.ellipsoids["source"] is None
    assert any(role == "local" and a == 6377397.155 for role, a, _ in closed.ellipsoids["used"])


def test_datum_pickles_by_name():
    import pickle
    d = pickle.loads(pickle.dumps(datumshift.Datum("s_jtsk05")))
    assert d == datumshift.Datum("S_JTSK05") and d.usable


def test_unknown_name_raises_with_status_and_suggestion():
    with pytest.raises(datumshift.UnknownDatumError) as caught:
        datumshift.Datum("amersfort2008")
    error = caught.value
    assert isinstance(error, LookupError) and isinstance(error, datumshift.DatumshiftError)
    assert error.status == "DATUM_E_UNKNOWN_DATUM" and error.code == 0x80040617
    assert str(error).startswith("DATUM_E_UNKNOWN_DATUM: unknown datum \"amersfort2008\"")
    assert "Amersfoort2008" in str(error)


def test_help_names_units_and_kinds():
    doc = datumshift.Datum.transform.__doc__
    for word in ("degrees", "radians", "metres", "global-llh", "global-xyz", "local-xyz", "local-llh",
                 "data_file", "threads", "errcheck"):
        assert word in doc


# -- bit for bit with the command-line program -------------------------------------------------

CASES = [
    # datum, area (south, north, west, east), data file
    ("Amersfoort2008", (50.8, 53.4, 3.4, 7.1), None),
    ("S_JTSK05", (48.6, 51.0, 12.1, 18.8), None),
    ("Ireland1965", (51.5, 55.3, -10.4, -5.5), None),
    ("GDM2009", (1.0, 6.5, 100.0, 104.0), None),
    ("RDNAP2018", (50.8, 53.4, 3.4, 7.1), None),  # no container here: every point fails
    pytest.param("DHDN90", (47.5, 54.8, 6.0, 14.9), None, marks=needs_beta2007),
    pytest.param("NAD83(CSRS)", (47.5, 54.8, 6.0, 14.9), BETA2007, marks=needs_beta2007),
]


@pytest.mark.parametrize("name,box,data_file", CASES)
@pytest.mark.parametrize("src,dst", [("global-llh", "local-llh"), ("local-llh", "global-llh"),
                                     ("global-xyz", "local-llh"), ("local-xyz", "global-llh"),
                                     ("global-llh", "local-xyz")])
def test_results_equal_the_command_line_bit_for_bit(name, box, data_file, src, dst):
    datum = datumshift.Datum(name)
    lat, lon, h = area(*box, 300)
    if src == "global-llh":
        a, b, c = lat, lon, h
    elif src == "local-llh":
        a, b, c = lat + 0.001, lon - 0.001, h
    elif src == "global-xyz":
        a, b, c = to_kind(datumshift.Datum("GDM2009"), lat, lon, h, "global-xyz")
    else:
        if not datum.usable:
            pytest.skip("no local Cartesian points without data")
        a, b, c = to_kind(datum, lat, lon, h, src, data_file)
    a[5] = 95.0 if src.endswith("llh") else np.nan  # one point that fails
    ra, rb, rc, ok = datum.transform(a, b, c, src=src, dst=dst, data_file=data_file)
    expected = cli_transform(name, np.stack([a, b, c], axis=1), src, dst, data_file)
    assert not ok[5]
    assert np.array_equal(ok, ~np.isnan(expected[:, 0]))
    for got, want in zip((ra, rb, rc), expected.T):
        assert same_bits(got[ok], want[ok])
        assert np.isnan(got[~ok]).all()


def test_radians_equal_the_command_line_bit_for_bit():
    lat, lon, h = area(50.8, 53.4, 3.4, 7.1, 50)
    a, b, c = np.radians(lat), np.radians(lon), h
    got = datumshift.Datum("Amersfoort2008").transform(a, b, c, degrees=False)
    want = cli_transform("Amersfoort2008", np.stack([a, b, c], axis=1), "global-llh", "local-llh", radians=True)
    for g, w in zip(got[:3], want.T):
        assert same_bits(g, w)


# -- PROJ as an independent check ---------------------------------------------------------------

pyproj = pytest.importorskip("pyproj")


@needs_beta2007
def test_dhdn90_with_beta2007_agrees_with_proj():
    # Global to local geodetic: the grid's shift removed (PROJ's inverse hgridshift), heights kept.
    lat, lon, h = area(47.5, 54.8, 6.0, 14.9, 2000)
    op = pyproj.Transformer.from_pipeline(
        "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad"
        f" +step +inv +proj=hgridshift +grids={BETA2007} +step +proj=unitconvert +xy_in=rad +xy_out=deg")
    plon, plat, ph = op.transform(lon, lat, h)
    for data_file in (None, BETA2007):  # the datum's own link to it, and the file handed per call
        ra, rb, rc, ok = datumshift.Datum("DHDN90").transform(lat, lon, h, data_file=data_file)
        assert ok.all()
        assert np.abs(ra - plat).max() < 1e-9 and np.abs(rb - plon).max() < 1e-9
        assert np.abs(rc - ph).max() < 1e-6


def test_amersfoort2008_agrees_with_proj_molodensky_badekas():
    # X_L = P_L + (1 + s)·R(r)·(X_G − P_G) with the pivot P_L on Bessel 1841 and P_G = P_L − T.
    t = np.array([-593.0248, -25.9984, -478.7459])
    r_arcsec = np.array([-1.9342e-06, 1.6677e-06, -9.1019e-06]) * 206264.80624709636
    s_ppm = -4.0725
    bessel = pyproj.Transformer.from_pipeline("+proj=cart +a=6377397.155 +rf=299.1528128")
    pivot = np.array(bessel.transform(5.3876388888888895, 52.15616055555555, 0.0)) - t
    op = pyproj.Transformer.from_pipeline(
        "+proj=molobadekas +convention=coordinate_frame"
        f" +x={t[0]!r} +y={t[1]!r} +z={t[2]!r} +rx={r_arcsec[0]!r} +ry={r_arcsec[1]!r} +rz={r_arcsec[2]!r}"
        f" +s={s_ppm!r} +px={pivot[0]!r} +py={pivot[1]!r} +pz={pivot[2]!r}")
    grs80 = pyproj.Transformer.from_pipeline("+proj=cart +ellps=GRS80")
    lat, lon, h = area(50.8, 53.4, 3.4, 7.1, 2000)
    x, y, z = grs80.transform(lon, lat, h)
    want = op.transform(x, y, z)
    got = datumshift.Datum("Amersfoort2008").transform(x, y, z, src="global-xyz", dst="local-xyz")
    assert got[3].all()
    for g, w in zip(got[:3], want):
        assert np.abs(g - w).max() < 1e-6


def test_sjtsk05_agrees_with_proj_helmert():
    # The published global-to-local set, solved for the local point (PROJ's helmert +inv, whose
    # transposed rotation differs in the square of the rotations: well under a millimetre here).
    op = pyproj.Transformer.from_pipeline(
        "+proj=helmert +x=572.213 +y=85.334 +z=461.94 +rx=-4.97316164 +ry=-1.52899176"
        " +rz=-5.24836073 +s=3.5378 +convention=coordinate_frame +inv")
    grs80 = pyproj.Transformer.from_pipeline("+proj=cart +ellps=GRS80")
    lat, lon, h = area(48.6, 51.0, 12.1, 18.8, 2000)
    x, y, z = grs80.transform(lon, lat, h)
    want = op.transform(x, y, z)
    got = datumshift.Datum("S_JTSK05").transform(x, y, z, src="global-xyz", dst="local-xyz")
    for g, w in zip(got[:3], want):
        assert np.abs(g - w).max() < 1e-3


# -- arrays, threads and failures ----------------------------------------------------------------

@pytest.mark.parametrize("name", ["S_JTSK05", "Ireland1965", pytest.param("DHDN90", marks=needs_beta2007)])
def test_threads_give_the_same_bits_as_one(name):
    lat, lon, h = area(47.5, 54.8, 6.0, 14.9, 100_003)
    lat[::997] = 91.0
    one = datumshift.Datum(name).transform(lat, lon, h)
    for threads in (2, 7, 0):
        many = datumshift.Datum(name).transform(lat, lon, h, threads=threads)
        assert all(same_bits(x, y) for x, y in zip(one[:3], many[:3]))
        assert np.array_equal(one[3], many[3])


def test_python_threads_may_transform_at_once():
    lat, lon, h = area(50.8, 53.4, 3.4, 7.1, 20_000)
    datum = datumshift.Datum("Amersfoort2008")
    want = datum.transform(lat, lon, h)
    results = [None] * 4

    def run(i):
        results[i] = datum.transform(lat, lon, h, threads=2)

    workers = [threading.Thread(target=run, args=(i,)) for i in range(4)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for got in results:
        assert all(same_bits(x, y) for x, y in zip(want[:3], got[:3]))


def test_inputs_broadcast_and_keep_their_shape():
    datum = datumshift.Datum("Amersfoort2008")
    lat = np.array([[52.0, 52.1, 52.2], [52.3, 52.4, 52.5]])
    ra, rb, rc, ok = datum.transform(lat, [5.1, 5.2, 5.3], 43)  # scalar height, a row of longitudes
    assert ra.shape == rb.shape == rc.shape == ok.shape == (2, 3)
    assert ra.dtype == np.float64 and ok.dtype == np.bool_
    flat = datum.transform(lat.ravel(), np.tile([5.1, 5.2, 5.3], 2), np.full(6, 43.0))
    assert same_bits(ra.ravel(), flat[0]) and same_bits(rc.ravel(), flat[2])
    # A default height of 0, integers and lists.
    assert same_bits(datum.transform([52], [5])[2], datum.transform([52.0], [5.0], [0.0])[2])
    scalar = datum.transform(52.1552, 5.3872, 43.0)
    assert scalar[0].shape == () and bool(scalar[3])
    with pytest.raises(ValueError):
        datum.transform([1.0, 2.0], [1.0, 2.0, 3.0])


def test_out_arrays_are_filled_and_returned():
    datum = datumshift.Datum("Amersfoort2008")
    lat, lon, h = area(50.8, 53.4, 3.4, 7.1, 10)
    want = datum.transform(lat, lon, h)
    out = (np.empty(10), np.empty(10), np.empty(10), np.empty(10, dtype=bool))
    got = datum.transform(lat, lon, h, out=out)
    assert all(g is o for g, o in zip(got, out))
    assert all(same_bits(x, y) for x, y in zip(want[:3], got[:3]))
    # In place: the inputs themselves as the output.
    ok = np.empty(10, dtype=bool)
    a, b, c = lat.copy(), lon.copy(), h.copy()
    datum.transform(a, b, c, out=(a, b, c, ok))
    assert same_bits(a, want[0]) and same_bits(b, want[1]) and same_bits(c, want[2])
    with pytest.raises(ValueError):
        datum.transform(lat, lon, h, out=(np.empty(10, dtype=np.float32),) + out[1:])
    with pytest.raises(ValueError):
        datum.transform(lat, lon, h, out=(np.empty(20)[::2],) + out[1:])


@pytest.mark.parametrize("keywords,match", [
    ({"src": "global-ll"}, "src must be one of"),
    ({"dst": 3}, "dst must be one of"),
    ({"threads": -1}, "threads"),
    ({"threads": 1.5}, "threads"),
])
def test_bad_arguments_raise_value_error(keywords, match):
    with pytest.raises(ValueError, match=match):
        datumshift.Datum("Amersfoort2008").transform(52.0, 5.0, 0.0, **keywords)


def test_kinds_match_in_any_case():
    datum = datumshift.Datum("Amersfoort2008")
    assert same_bits(datum.transform(52.0, 5.0, src="GLOBAL-LLH", dst="Local-Xyz")[0],
                     datum.transform(52.0, 5.0, src="global-llh", dst="local-xyz")[0])


@needs_beta2007
def test_failed_points_are_nan_and_errcheck_names_the_first():
    datum = datumshift.Datum("DHDN90")
    lat = np.array([[52.38, 52.39], [60.0, 95.0]])  # 60° N is north of the grid
    ra, rb, rc, ok = datum.transform(lat, 13.06, 100.0)
    assert ok.tolist() == [[True, True], [False, False]]
    assert np.isnan(ra[1]).all() and np.isnan(rb[1]).all() and np.isnan(rc[1]).all()
    with pytest.raises(datumshift.TransformError) as caught:
        datum.transform(lat, 13.06, 100.0, errcheck=True)
    error = caught.value
    assert (error.index, error.position, error.failed) == (2, (1, 0), 2)
    assert "outside the grid of" in error.reason
    assert "latitude 47 to 55.3" in error.reason
    assert "2 of 4 points failed" in str(error) and "point 2 (index (1, 0))" in str(error)
    with pytest.raises(datumshift.TransformError, match="latitude 95° is beyond 90°"):
        datum.transform(95.0, 13.06, errcheck=True)
    with pytest.raises(datumshift.TransformError, match="not finite"):
        datum.transform(np.nan, 13.06, errcheck=True)


def test_a_datum_without_its_data_fails_its_points_with_its_status():
    datum = datumshift.Datum("RDNAP2018")
    assert not datum.usable
    ra, rb, rc, ok = datum.transform([52.0, 52.1], [5.0, 5.1], 0.0)
    assert not ok.any() and np.isnan(ra).all()
    with pytest.raises(datumshift.TransformError) as caught:
        datum.transform(52.0, 5.0, errcheck=True)
    assert caught.value.status == datum.status
    assert "has no usable data (" + datum.status in caught.value.reason
    assert "RDNAP2018.dff" in caught.value.reason


# -- user tables and configurable datums ---------------------------------------------------------

def test_user_table_moves_points_by_its_grid(tmp_path):
    grid = write_ntv2(tmp_path / "user.gsb", source="TESTLOC", target="ETRS89")
    datum = datumshift.register_user_table("Python Test Table", grid)
    assert datum.name.lower() == "python test table" and datum.usable and datum.data_file == grid
    assert datumshift.Datum("python test table") == datum
    assert (datum.source_system, datum.target_system, datum.local_system) == ("TESTLOC", "ETRS89", "TESTLOC")
    lat, lon, h = area(41.0, 49.0, 1.0, 9.0, 500)
    ra, rb, rc, ok = datum.transform(lat, lon, h)
    # From the global frame to TESTLOC the grid's +1.8″ and +3.6″ east come off; heights stay.
    assert ok.all()
    assert np.abs(ra - (lat - 1.8 * ARCSEC)).max() < 1e-10
    assert np.abs(rb - (lon - 3.6 * ARCSEC)).max() < 1e-10
    assert np.abs(rc - h).max() < 1e-6
    back = datum.transform(ra, rb, rc, src="local-llh", dst="global-llh")
    assert np.abs(back[0] - lat).max() < 1e-10 and np.abs(back[1] - lon).max() < 1e-10
    assert not datum.transform(30.0, 5.0)[3]  # outside the grid


def test_user_table_registration_refuses_a_bad_file(tmp_path):
    bad = tmp_path / "bad.gsb"
    bad.write_bytes(b"not a grid")
    with pytest.raises(datumshift.DatumshiftError) as caught:
        datumshift.register_user_table("Python Bad Table", bad)
    assert caught.value.status in ("DATUM_E_DATA_INVALID", "DATUM_E_DATA_MISSING")
    assert "bad.gsb" in str(caught.value)
    with pytest.raises(datumshift.DatumshiftError, match="DATUM_E_DATA_MISSING"):
        datumshift.register_user_table("Python Missing Table", tmp_path / "none.gsb")


def test_local_system_chooses_the_side_of_a_grid_without_the_global_frame(tmp_path):
    grid = write_ntv2(tmp_path / "aaa_bbb.gsb", source="AAA", target="BBB")
    datum = datumshift.register_user_table("Python Sides Table", grid)
    assert datum.status == "DATUM_W_NO_GLOBAL_FRAME" and datum.usable
    # The shift is added from AAA to BBB. (While the status says no side is the global frame,
    # the library reports no local system, chosen or not.)
    datum.set_local_system("AAA")
    assert abs(datum.transform(45.0, 5.0)[0] - (45.0 - 1.8 * ARCSEC)) < 1e-10
    datum.set_local_system("BBB")
    assert abs(datum.transform(45.0, 5.0)[0] - (45.0 + 1.8 * ARCSEC)) < 1e-10
    with pytest.raises(datumshift.DatumshiftError, match="no system \"CCC\""):
        datum.set_local_system("CCC")


def test_configurable_datum_takes_its_file_with_the_call(tmp_path):
    grid = write_ntv2(tmp_path / "csrs.gsb", source="TESTLOC", target="ETRS89", dlat=-0.9)
    datum = datumshift.Datum("NAD27(CSRS)")
    lat, lon, h = area(41.0, 49.0, 1.0, 9.0, 100)
    ra, _, _, ok = datum.transform(lat, lon, h, data_file=grid)
    assert ok.all() and np.abs(ra - (lat + 0.9 * ARCSEC)).max() < 1e-10
    assert datum.data_file == grid
    # None and "" keep the file the datum now holds.
    for keep in (None, ""):
        assert same_bits(datum.transform(lat, lon, h, data_file=keep)[0], ra)
    # A path object works as a str does.
    assert same_bits(datum.transform(lat, lon, h, data_file=tmp_path / "csrs.gsb")[0], ra)


def test_a_file_that_cannot_be_loaded_fails_alone(tmp_path):
    grid = write_ntv2(tmp_path / "keeper.gsb", source="TESTLOC", target="ETRS89", dlat=-0.9)
    datum = datumshift.Datum("ATS77(CSRS)")
    other = datumshift.Datum("ats77(csrs)")
    lat, lon, h = area(41.0, 49.0, 1.0, 9.0, 20)
    ra, _, _, ok = datum.transform(lat, lon, h, data_file=grid)
    assert ok.all()
    typo = str(tmp_path / "keepre.gsb")
    _, _, _, ok = datum.transform(lat, lon, h, data_file=typo)
    assert not ok.any()
    with pytest.raises(datumshift.TransformError, match="DATUM_E_DATA_MISSING: cannot open .*keepre.gsb"):
        datum.transform(lat, lon, h, data_file=typo, errcheck=True)
    # The datum keeps the grid it held, for this object and every other.
    for d in (datum, other):
        assert d.status == "DATUM_OK" and d.data_file == grid
        assert same_bits(d.transform(lat, lon, h)[0], ra)
