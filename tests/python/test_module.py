"""The Python module against the command-line program (bit for bit), PROJ (independently) and
arithmetic on small grids the tests write."""

import os
import subprocess
import sys
import threading
import warnings

import numpy as np
import pytest

import datumshift
from conftest import (BASE, BETA2007, SAMPLE_CONTAINER, cli_transform, needs_beta2007, same_bits, write_geotiff,
                      write_ntv2)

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

def test_identity_of_a_datum_as_epsg_records_it():
    # The facts are checked against proj.db in datum_identity_test; here, how Python shows them.
    rd = datumshift.Datum("amersfoort2008")
    assert (rd.epsg, rd.transformations, rd.area, rd.accuracy, rd.country) == \
        (4289, (4831,), (50.75, 53.7, 3.2, 7.22), "0.5 m", "Netherlands")
    assert rd.publisher
    user = datumshift.Datum("NTV2_USER")
    assert (user.epsg, user.transformations, user.area, user.accuracy, user.country, user.publisher) == \
        (None, (), None, None, None, None)
    assert datumshift.Datum("Soldner Netz88").epsg is None  # Berlin's own realisation
    assert datumshift.Datum("AK27").area[2:] == (167.65, -129.99)  # across the antimeridian
    assert (rd.global_epsg, datumshift.Datum("NAD27").global_epsg, datumshift.Datum("nzgd49").global_epsg,
            user.global_epsg) == (4258, 4269, 4167, 4258)


@pytest.mark.parametrize("src, dst, lat, lon, degrees, outside", [
    ("global-llh", "local-llh", [52.1, 52.2], [5.3, 5.4], True, 0),
    ("global-llh", "local-llh", [52.1, -52.1, -52.2], [5.3, 5.3, 5.3], True, 2),
    ("local-llh", "global-xyz", np.radians([52.1, 10.0]), np.radians([5.3, 5.3]), False, 1),
    ("global-xyz", "global-llh", [1.0], [2.0], True, 0),  # never reaches the datum's side
])
def test_one_warning_per_call_counts_the_points_outside_the_area_of_use(src, dst, lat, lon, degrees, outside):
    datum = datumshift.Datum("Amersfoort2008")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        a, b, c, ok = datum.transform(lat, lon, 0.0, src=src, dst=dst, degrees=degrees)
    assert ok.all()  # transformed all the same
    messages = [str(w.message) for w in caught if "area of use" in str(w.message)]
    if outside:
        assert len(messages) == 1 and messages[0].startswith(f"{outside} of {len(lat)} points lie outside")
        assert all(w.category is UserWarning for w in caught)
    else:
        assert messages == []


def test_outside_warning_counts_geodetic_results_of_cartesian_input():
    datum = datumshift.Datum("Amersfoort2008")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        datum.transform([3904046.178, 1.0], [368161.317, 2.0], [5013449.058, 6378137.0],
                        src="global-xyz", dst="local-llh")
    assert [str(w.message)[:6] for w in caught if "area of use" in str(w.message)] == ["1 of 2"]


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


def _run_python(code, env_base):
    env = {k: v for k, v in os.environ.items() if k != "DATUMSHIFT_BASE_DIR"}
    if env_base is not None:
        env["DATUMSHIFT_BASE_DIR"] = env_base
    # This very package, wherever the test runs from.
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(os.path.abspath(datumshift.__file__)))
    return subprocess.run([sys.executable, "-W", "always::RuntimeWarning", "-c", code], env=env,
                          capture_output=True, text=True, timeout=60, cwd=BASE)


def test_the_default_data_folder_is_the_plugins():
    # Without the variable the build tree's module reads build/datums, as build/libdatumshift.so
    # and build/tools/datumshift do: one folder for the three.
    plugin = os.environ.get("DATUMSHIFT_PLUGIN")
    if not plugin:
        pytest.skip("DATUMSHIFT_PLUGIN names no plugin")
    run = _run_python("import datumshift; print(datumshift.base_folder());"
                      " print(datumshift.Datum('EGSA87').data_file)", None)
    assert run.returncode == 0, run.stderr
    base, egsa = run.stdout.splitlines()
    assert os.path.realpath(base) == os.path.realpath(os.path.dirname(plugin))
    assert egsa == os.path.join(base, "datums", "EGSA87.dff")


def test_a_later_change_of_the_base_folder_is_ignored_with_one_warning(tmp_path):
    other = str(tmp_path)
    code = (
        "import os, warnings, datumshift\n"
        "first = datumshift.base_folder()\n"
        f"os.environ['DATUMSHIFT_BASE_DIR'] = {other!r}\n"
        "with warnings.catch_warnings(record=True) as seen:\n"
        "    warnings.simplefilter('always')\n"
        "    again = [datumshift.base_folder(), datumshift.base_folder()]\n"
        "    nad27 = datumshift.Datum('NAD27').data_file\n"
        "print(first == again[0] == again[1], len(seen), nad27)\n"
        "print(seen[0].message if seen else '')\n")
    run = _run_python(code, BASE)
    assert run.returncode == 0, run.stderr
    same, count, nad27 = run.stdout.splitlines()[0].split(" ", 2)
    # The folder in use is still the one the datums loaded from; one warning says so.
    assert (same, count) == ("True", "1")
    assert nad27 == os.path.join(BASE, "datums", "NADCONdata")
    message = run.stdout.splitlines()[1]
    assert repr(other) in message and repr(BASE) in message and "ignored" in message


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
        # PROJ rounds the grid's shifts to single-precision radians (some 1e-10°).
        assert np.abs(ra - plat).max() < 2e-10 and np.abs(rb - plon).max() < 2e-10
        assert (rc == h).all()  # a shift of latitude and longitude: the heights exactly as given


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


def test_threads_zero_uses_the_processors_the_process_may_run_on():
    from datumshift import _datumshift
    saved = os.sched_getaffinity(0)
    try:
        os.sched_setaffinity(0, {min(saved)})
        # One processor under the affinity, however many the machine has (os.cpu_count()).
        assert _datumshift.usable_processors() == 1
        lat, lon, h = area(47.5, 54.8, 6.0, 14.9, 5000)
        datum = datumshift.Datum("Amersfoort2008")
        assert same_bits(datum.transform(lat, lon, h, threads=0)[0], datum.transform(lat, lon, h)[0])
    finally:
        os.sched_setaffinity(0, saved)
    assert 1 <= _datumshift.usable_processors() <= len(saved)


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
    # The datum is DATUM_OK; the error is a failure and says the point's reason, not the datum's.
    assert (error.status, error.code) == ("DATUM_E_FAIL", 0x80004005)
    assert str(error).startswith("DATUM_E_FAIL: 2 of 4 points failed")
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


def test_user_table_epsg_ends_are_its_grids(tmp_path):
    etrs = write_ntv2(tmp_path / "etrs.gsb", source="TESTLOC", target="ETRS89")
    ntf = write_ntv2(tmp_path / "ntf.gsb", source="NTF", target="RGF93")
    datum = datumshift.register_user_table("Python Crs Ends", etrs)
    assert datum.transform(45.0, 5.0, 0.0, src="EPSG:4326")[3]
    # RGF93 coordinates are not WGS 84's: the grid's global side names no EPSG CRS.
    other = datumshift.register_user_table("Python Crs Ends NTF", ntf)
    other.set_local_system("NTF")
    with pytest.raises(ValueError, match=r'from "NTF" to "RGF93".*named neither ETRS89 nor EPSG:<code>'):
        other.transform(45.0, 5.0, 0.0, src="EPSG:4326")
    # Handed per call, the grid's sides are not chosen: refused before any end is taken.
    with pytest.raises(datumshift.DatumshiftError, match="NTF"):
        datum.transform(45.0, 5.0, 0.0, src="EPSG:4326", data_file=ntf)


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
    with pytest.raises(datumshift.DatumshiftError, match=r'set_local_system\(.AAA.\) or set_local_system\(.BBB.\)'):
        datum.transform(45.0, 5.0)
    datum.set_local_system("AAA")
    assert abs(datum.transform(45.0, 5.0)[0] - (45.0 - 1.8 * ARCSEC)) < 1e-10
    datum.set_local_system("bbb")
    assert abs(datum.transform(45.0, 5.0)[0] - (45.0 + 1.8 * ARCSEC)) < 1e-10
    with pytest.raises(datumshift.DatumshiftError, match="no system \"CCC\""):
        datum.set_local_system("CCC")


def test_a_geotiff_grid_is_taken_wherever_an_ntv2_grid_is(tmp_path):
    # Recognised by its content: the name says nothing.
    grid = write_geotiff(tmp_path / "offsets.grid")
    datum = datumshift.register_user_table("Python GeoTIFF Table", grid)
    assert datum.usable and datum.data_file == grid
    assert (datum.source_system, datum.target_system, datum.local_system) == ("EPSG:4289", "ETRS89", "EPSG:4289")
    lat, lon, h = area(41.0, 49.0, 1.0, 9.0, 200)
    ra, rb, rc, ok = datum.transform(lat, lon, h)
    assert ok.all()
    assert np.abs(ra - (lat - 1.8 * ARCSEC)).max() < 1e-10
    assert np.abs(rb - (lon - 3.6 * ARCSEC)).max() < 1e-10
    # Handed with the call, naming neither system ETRS89: the local one chosen by its EPSG name.
    other = write_geotiff(tmp_path / "nad.tif", source=4267, target=4269)
    user = datumshift.Datum("NTV2_USER")
    with pytest.raises(datumshift.DatumshiftError, match="set_local_system"):
        user.transform(45.0, 5.0, data_file=other)
    user.set_local_system("EPSG:4267")
    ra, rb, rc, ok = user.transform(lat, lon, h, data_file=other)
    assert ok.all()
    assert np.abs(ra - (lat - 1.8 * ARCSEC)).max() < 1e-10


def test_epsg_ends_are_those_of_the_grid_handed_with_the_call(tmp_path):
    # The datum holds a grid of other systems first; the call's GeoTIFF grid names EPSG:4289 and
    # EPSG:4258, which are then its ends.
    user = datumshift.Datum("NTV2_USER")
    assert user.transform(45.0, 5.0, data_file=write_ntv2(tmp_path / "other.gsb"))[3]
    grid = write_geotiff(tmp_path / "amersfoort.tif")
    lat, lon, h = area(41.0, 49.0, 1.0, 9.0, 50)
    ra, rb, rc, ok = user.transform(lat, lon, h, src="EPSG:4289", dst="EPSG:4258", data_file=grid)
    assert ok.all()
    assert np.abs(ra - (lat + 1.8 * ARCSEC)).max() < 1e-10 and np.abs(rb - (lon + 3.6 * ARCSEC)).max() < 1e-10


NO_GLOBAL_FRAME_GRIDS = [
    ("ntf_r93.gsb", "NTF", "RGF93", "ntf", (42.0, 51.0, -4.5, 8.0)),
    ("nzgd2kgrid0005.gsb", "NZGD49", "NZGD2000", "NZGD49", (-46.5, -35.0, 167.0, 178.0)),
]


@pytest.mark.parametrize("file,source,target,local,box", NO_GLOBAL_FRAME_GRIDS)
def test_a_grid_without_the_global_frame_is_refused_until_its_local_system_is_chosen(file, source, target,
                                                                                     local, box):
    grid = os.path.join(os.environ.get("DATUMSHIFT_PROJ_DATA_DIR", "/usr/share/proj"), file)
    if not os.path.exists(grid):
        pytest.skip(f"proj-data's {file} is missing")
    datum = datumshift.Datum("NTV2_USER")
    lat, lon, h = area(*box, 500)
    out = tuple(np.full(lat.shape, 7.0) for _ in range(3)) + (np.zeros(lat.shape, dtype=bool),)
    # The library's rule would take the target as local and move points the wrong way: refused
    # before a point is touched, naming both systems and the call that chooses.
    for src, dst in (("global-llh", "local-llh"), ("local-xyz", "global-xyz")):
        with pytest.raises(datumshift.DatumshiftError) as caught:
            datum.transform(lat, lon, h, src=src, dst=dst, data_file=grid, out=out)
        text = str(caught.value)
        assert caught.value.status == "DATUM_W_NO_GLOBAL_FRAME"
        assert f'leads from "{source}" to "{target}"' in text
        assert f"set_local_system({source!r}) or set_local_system({target!r})" in text
        assert (out[0] == 7.0).all() and not out[3].any()
    # Within the local side nothing depends on the sides.
    assert datum.transform(lat, lon, h, src="local-llh", dst="local-xyz", data_file=grid)[3].all()
    datum.set_local_system(local)  # any letter case
    ra, rb, rc, ok = datum.transform(lat, lon, h, data_file=grid)
    assert ok.all()
    # PROJ: from the global frame (the grid's target) to the local system is the inverse shift.
    op = pyproj.Transformer.from_pipeline(
        "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad"
        f" +step +inv +proj=hgridshift +grids={grid} +step +proj=unitconvert +xy_in=rad +xy_out=deg")
    plon, plat, _ = op.transform(lon, lat, h)
    assert np.abs(ra - plat).max() < 1e-9 and np.abs(rb - plon).max() < 1e-9
    # Another file settles the sides again: refused until chosen anew.
    other = NO_GLOBAL_FRAME_GRIDS[1 - [g[0] for g in NO_GLOBAL_FRAME_GRIDS].index(file)][0]
    other_grid = os.path.join(os.path.dirname(grid), other)
    if os.path.exists(other_grid):
        with pytest.raises(datumshift.DatumshiftError, match="set_local_system"):
            datum.transform(lat, lon, h, data_file=other_grid)
        with pytest.raises(datumshift.DatumshiftError, match="set_local_system"):
            datum.transform(lat, lon, h, data_file=grid)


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


# -- names, paths and arrays at the edges ----------------------------------------------------------

@pytest.mark.parametrize("call", [
    lambda grid: datumshift.register_user_table("DHDN90\0x", grid),
    lambda grid: datumshift.register_user_table("Python NUL Table", grid + "\0x"),
    lambda grid: datumshift.Datum("DHDN90\0x"),
    lambda grid: datumshift.Datum("DHDN90").transform(52.0, 13.0, data_file=grid + "\0x"),
    lambda grid: datumshift.Datum("NTV2_USER").transform(45.0, 5.0, data_file=os.fsencode(grid) + b"\0"),
], ids=["table name", "grid path", "datum name", "data file", "data file bytes"])
def test_a_nul_in_a_name_or_path_is_refused_before_the_library_sees_it(tmp_path, call):
    # The library's C functions read up to the first NUL: "DHDN90\0x" would re-point DHDN90.
    grid = write_ntv2(tmp_path / "nul.gsb")
    before = datumshift.Datum("DHDN90").data_file
    with pytest.raises(ValueError, match="NUL"):
        call(grid)
    assert datumshift.Datum("DHDN90").data_file == before


def test_a_nul_in_a_local_system_is_refused(tmp_path):
    datum = datumshift.register_user_table("Python NUL Sides", write_ntv2(tmp_path / "s.gsb", source="AAA",
                                                                         target="BBB"))
    datum.set_local_system("BBB")
    with pytest.raises(ValueError, match="NUL"):
        datum.set_local_system("AAA\0x")
    assert abs(datum.transform(45.0, 5.0)[0] - (45.0 + 1.8 * ARCSEC)) < 1e-10  # BBB is still local


def test_a_path_that_is_not_utf8_is_decoded_as_the_file_system_decodes_it(tmp_path):
    folder = os.fsencode(str(tmp_path))
    raw = folder + b"/grid-\xff\xfe.gsb"  # legal on Linux, not UTF-8
    with open(raw, "wb") as f, open(write_ntv2(tmp_path / "ascii.gsb"), "rb") as g:
        f.write(g.read())
    table = datumshift.register_user_table("Python Bytes Table", raw)
    assert table.data_file == os.fsdecode(raw) and os.fsencode(table.data_file) == raw
    assert os.fsdecode(raw) in repr(table)
    assert any(d.name == table.name for d in datumshift.datums()) and repr(datumshift.datums())
    assert table.transform(45.0, 5.0)[3]
    # The str form and a path object name the same file.
    user = datumshift.Datum("NTV2_USER")
    for form in (raw, os.fsdecode(raw)):
        assert user.transform(45.0, 5.0, data_file=form)[3] and user.data_file == os.fsdecode(raw)
    # A refused file of such a name is named in the reason and in the errors.
    bad = folder + b"/bad-\xff.gsb"
    with open(bad, "wb") as f:
        f.write(b"not a grid")
    with pytest.raises(datumshift.DatumshiftError) as caught:
        datumshift.register_user_table("Python Bytes Bad", bad)
    assert os.fsdecode(bad) in str(caught.value)
    with pytest.raises(datumshift.TransformError) as failed:
        user.transform(45.0, 5.0, data_file=bad, errcheck=True)
    assert os.fsdecode(bad) in failed.value.reason


def test_grid_system_names_that_are_not_utf8_are_decoded_and_chosen(tmp_path):
    grid = write_ntv2(tmp_path / "latin.gsb", source="SYSNAME", target="ETRS89")
    with open(grid, "rb") as f:
        data = f.read().replace(b"SYSNAME", b"SYS\xe9\xff\x80E")  # Latin-1 and stray bytes
    with open(grid, "wb") as f:
        f.write(data)
    datum = datumshift.register_user_table("Python Latin Names", grid)
    assert datum.source_system.encode("utf-8", "surrogateescape") == b"SYS\xe9\xff\x80E"
    datum.set_local_system("ETRS89")
    assert abs(datum.transform(45.0, 5.0)[0] - (45.0 + 1.8 * ARCSEC)) < 1e-10
    datum.set_local_system(datum.source_system)
    assert abs(datum.transform(45.0, 5.0)[0] - (45.0 - 1.8 * ARCSEC)) < 1e-10


def _outputs(n, overlap):
    a, b, c, ok = np.empty(n), np.empty(n), np.empty(n), np.empty(n, dtype=bool)
    if overlap == "a and b":
        shared = np.empty(2 * n - 1)
        a, b = shared[:n], shared[n - 1:]  # one element in common
    elif overlap == "ok over a":
        ok = a.view(bool)[:n]
    elif overlap == "c is a":
        c = a
    return a, b, c, ok


@pytest.mark.parametrize("overlap", ["a and b", "ok over a", "c is a"])
def test_out_arrays_that_share_memory_are_refused(overlap):
    lat, lon, h = area(50.8, 53.4, 3.4, 7.1, 10)
    with pytest.raises(ValueError, match="share memory"):
        datumshift.Datum("Amersfoort2008").transform(lat, lon, h, out=_outputs(10, overlap))


def test_out_in_place_copies_nothing_and_overlapping_inputs_are_read_before_they_change():
    import tracemalloc
    datum = datumshift.Datum("Amersfoort2008")
    lat, lon, h = area(50.8, 53.4, 3.4, 7.1, 200_000)
    want = datum.transform(lat, lon, h)
    a, b, c, ok = lat.copy(), lon.copy(), h.copy(), np.empty(lat.size, dtype=bool)
    tracemalloc.start()
    try:
        got = datum.transform(a, b, c, out=(a, b, c, ok))
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert all(g is o for g, o in zip(got, (a, b, c, ok)))
    assert all(same_bits(x, y) for x, y in zip(want[:3], (a, b, c))) and ok.all()
    assert peak < lat.nbytes // 10  # no copy of any of the three
    # Outputs that are other inputs (swapped, or shifted within one buffer) still get every
    # point from its own values.
    a, b = lat.copy(), lon.copy()
    datum.transform(a, b, h, out=(b, a, c, ok))
    assert same_bits(b, want[0]) and same_bits(a, want[1])
    buffer = np.concatenate([lat, [52.0]])
    datum.transform(buffer[1:], lon, h, out=(buffer[:-1], b, c, ok))
    assert same_bits(buffer[:-1], datum.transform(np.concatenate([lat[1:], [52.0]]), lon, h)[0])


@pytest.mark.parametrize("arguments,keywords,match", [
    ((52.0 + 1e-3j, 5.0), {}, "a holds complex numbers"),
    ((52.0, np.array([5.0, 5.1], dtype=np.complex128)), {}, "b holds complex numbers"),
    ((52.0, 5.0), {"degrees": "no"}, "degrees is True or False"),
    ((52.0, 5.0), {"degrees": 0}, "degrees is True or False"),
    ((52.0, 5.0), {"errcheck": "yes"}, "errcheck is True or False"),
])
def test_complex_coordinates_and_flags_that_are_not_bool_are_refused(arguments, keywords, match):
    with pytest.raises(TypeError, match=match):
        datumshift.Datum("Amersfoort2008").transform(*arguments, **keywords)


def test_masked_points_are_not_transformed_and_stay_masked():
    datum = datumshift.Datum("Amersfoort2008")
    lat = np.ma.array([[52.0, 95.0, 52.2], [52.3, 200.0, 95.0]],
                      mask=[[False, False, False], [False, True, False]])
    lon = np.ma.array([5.1, 5.2, 5.3], mask=[True, False, False])  # broadcast over the rows
    ra, rb, rc, ok = datum.transform(lat, lon, 43.0)
    mask = [[True, False, False], [True, True, False]]
    for result in (ra, rb, rc, ok):
        assert isinstance(result, np.ma.MaskedArray) and result.mask.tolist() == mask
    keep = ~np.array(mask)
    want = datum.transform(lat.data[keep], np.broadcast_to(lon.data, lat.shape)[keep], 43.0)
    assert all(same_bits(r.data[keep], w) for r, w in zip((ra, rb, rc), want[:3]))
    assert ok.data[keep].tolist() == [False, True, False] and not ok.data[~keep].any()
    # The first failed point is named by its place in the whole array; masked points do not fail.
    with pytest.raises(datumshift.TransformError) as caught:
        datum.transform(lat, lon, 43.0, errcheck=True)
    assert (caught.value.index, caught.value.position, caught.value.failed) == (1, (0, 1), 2)
    with pytest.raises(ValueError, match="masked"):
        datum.transform(lat, lon, 43.0, out=(np.empty((2, 3)),) * 3 + (np.empty((2, 3), dtype=bool),))


def test_a_synthetic_sample_says_so_and_warns_on_its_first_transformation():
    if not os.path.exists(SAMPLE_CONTAINER):
        pytest.skip("the sample container was not packed (DATUMSHIFT_CLI names no program)")
    datum = datumshift.Datum("Germany MV RD_83")
    # The numbers are what the file holds: the status stays DATUM_OK.
    assert (datum.status, datum.usable, datum.is_sample) == ("DATUM_OK", True, True)
    assert "SYNTHETIC SAMPLE" in datum.reason and "Germany MV RD_83.dff" in datum.reason
    with pytest.warns(UserWarning, match='"Germany MV RD_83" computes with a SYNTHETIC SAMPLE'):
        lat, lon, _, ok = datum.transform(53.5, 11.5, 50.0, src="local-llh", dst="global-llh")
    # At the centre of the sample's one cell: minus the means of its nodes, 0.0004° and 0.0005°.
    assert ok and abs(lat - 53.4996) < 1e-9 and abs(lon - 11.4995) < 1e-9
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        datumshift.Datum("germany mv rd_83").transform(53.5, 11.5, 50.0, src="local-llh", dst="global-llh")
    # A point that fails says the datum is a sample in its reason too.
    with pytest.raises(datumshift.TransformError, match="SYNTHETIC SAMPLE"):
        datum.transform(40.0, 11.5, 50.0, src="local-llh", dst="global-llh", errcheck=True)
    assert not datumshift.Datum("Amersfoort2008").is_sample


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


# -- EPSG codes at either end: our datum, PROJ's map projection ----------------------------------

@pytest.mark.parametrize("name, lat, lon, side, code, base, data_file", [
    ("Amersfoort2008", 52.2, 5.4, "local-llh", "EPSG:28992", "EPSG:4289", None),
    pytest.param("DHDN90", 50.5, 8.5, "local-llh", "EPSG:31467", "EPSG:4314", BETA2007, marks=needs_beta2007),
    pytest.param("DHDN90", 50.5, 8.5, "global-llh", "EPSG:25832", "EPSG:4258", BETA2007, marks=needs_beta2007),
    ("S_JTSK", 49.8, 15.5, "local-llh", "EPSG:5514", "EPSG:4156", None),
])
def test_projected_ends_agree_with_pyproj(name, lat, lon, side, code, base, data_file):
    # Our geodetic coordinates on the CRS's base, then pyproj's map projection (easting, northing
    # by always_xy whatever the CRS declares), against the plan ending at the CRS; and back.
    d = datumshift.Datum(name)
    other = "global-llh" if side == "local-llh" else "local-llh"
    a, b, h = area(lat - 0.6, lat + 0.6, lon - 0.8, lon + 0.8, 400)
    ga, gb, gh, ok = d.transform(a, b, h, src=other, dst=side, data_file=data_file)
    assert ok.all()
    east, north = pyproj.Transformer.from_crs(base, code, always_xy=True).transform(gb, ga)
    pe, pn, ph, ok = d.transform(a, b, h, src=other, dst=code.lower(), data_file=data_file, threads=3)
    assert ok.all()
    assert np.abs(pe - east).max() < 1e-3 and np.abs(pn - north).max() < 1e-3
    assert same_bits(ph, gh)
    ba, bb, bh, ok = d.transform(pe, pn, ph, src=code, dst=other, data_file=data_file)
    assert ok.all()
    assert np.abs(ba - a).max() < 1e-8 and np.abs(bb - b).max() < 1e-8


def test_epsg_ends_are_refused_before_any_point():
    d = datumshift.Datum("Amersfoort2008")
    with pytest.raises(ValueError, match="Deutsches Hauptdreiecksnetz.*datum \"Amersfoort2008\""):
        d.transform(52.2, 5.4, 0.0, dst="EPSG:31467")
    with pytest.raises(ValueError, match="not a CRS in PROJ's database"):
        d.transform(52.2, 5.4, 0.0, dst="EPSG:99999")
    with pytest.raises(ValueError, match="or an EPSG code"):
        d.transform(52.2, 5.4, 0.0, dst="EPSG:28992x")
    # NZGD49's global side is NZGD2000, not WGS 84: refused, and NZGD2000 named.
    with pytest.raises(ValueError, match=r"\(not NZGD2000\).*its global side NZGD2000 \(EPSG:4167"):
        datumshift.Datum("NZGD49").transform(-41.0, 174.0, 0.0, src="EPSG:4326")
    # A geographic code is its kind: the same numbers.
    assert same_bits(np.array(d.transform(52.2, 5.4, 1.0, src="EPSG:4937", dst="EPSG:4289")[:3]),
                     np.array(d.transform(52.2, 5.4, 1.0)[:3]))
    # A point whose map projection fails fails with PROJ's reason.
    with pytest.raises(datumshift.TransformError, match="map projection to EPSG:25832"):
        d.transform([52.2, 0.0], [5.4, 100.0], 0.0, src="global-llh", dst="EPSG:25832", errcheck=True)
