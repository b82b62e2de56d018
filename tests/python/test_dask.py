"""datumshift.dask on a real distributed cluster of two worker processes, against the in-process
result bit for bit. The workers start without DATUMSHIFT_BASE_DIR, so they see the tests' data
folder only through what the tasks carry."""

import logging
import os
import re
import signal

import numpy as np
import pytest

import datumshift
from conftest import BASE, BETA2007, needs_beta2007, same_bits, write_geotiff, write_ntv2

da = pytest.importorskip("dask.array")
dd = pytest.importorskip("dask.dataframe")
pd = pytest.importorskip("pandas")
distributed = pytest.importorskip("distributed")
import dask  # noqa: E402
import datumshift.dask as dsd  # noqa: E402
from datumshift import _setup  # noqa: E402

TIMEOUT = 120
ARCSEC = 1.0 / 3600.0

# A datum that reads its file once, when the library loads (before any process here loads it).
SA_GRID = write_ntv2(os.path.join(BASE, "datums", "SA_S4283.gsb"))


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    saved = os.environ.pop("DATUMSHIFT_BASE_DIR")
    try:
        cluster = distributed.LocalCluster(
            n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
            silence_logs=logging.ERROR, local_directory=str(tmp_path_factory.mktemp("dask")))
    finally:
        os.environ["DATUMSHIFT_BASE_DIR"] = saved
    c = distributed.Client(cluster, timeout=TIMEOUT)
    yield c
    c.close(timeout=30)
    cluster.close(timeout=30)


def compute(client, outputs):
    return client.compute(list(outputs), sync=False)


def gathered(client, outputs):
    return [f.result(timeout=TIMEOUT) for f in compute(client, outputs)]


def area(south, north, west, east, shape, seed=3):
    rng = np.random.default_rng(seed)
    return (rng.uniform(south, north, shape), rng.uniform(west, east, shape), rng.uniform(0.0, 500.0, shape))


def assert_same(got, want):
    assert len(got) == len(want) == 4
    for g, w in zip(got[:3], want[:3]):
        assert same_bits(np.asarray(g), w)
    assert np.array_equal(np.asarray(got[3]), want[3])


def worker_states(client):
    def state():
        import datumshift as d
        from datumshift import _api
        if not d.loaded():
            return None
        return os.environ.get("DATUMSHIFT_BASE_DIR"), dict(_api._registrations), dict(_api._local_systems)
    return client.run(state)


CASES = [
    ("Amersfoort2008", (50.8, 53.4, 3.4, 7.1), None, "global-llh", "local-llh"),
    ("S_JTSK05", (48.6, 51.0, 12.1, 18.8), None, "global-llh", "local-xyz"),
    pytest.param("DHDN90", (47.5, 54.8, 6.0, 14.9), None, "global-llh", "local-llh", marks=needs_beta2007),
    pytest.param("NAD83(CSRS)", (47.5, 54.8, 6.0, 14.9), BETA2007, "local-llh", "global-llh",
                 marks=needs_beta2007),
]


@pytest.mark.parametrize("name,box,data_file,src,dst", CASES)
def test_arrays_on_the_cluster_equal_the_in_process_result(client, name, box, data_file, src, dst):
    lat, lon, h = area(*box, (60, 50))
    lat[0, :3] = 95.0  # failures travel as NaN and False
    want = datumshift.Datum(name).transform(lat, lon, h, src=src, dst=dst, data_file=data_file)
    outputs = dsd.transform(name, da.from_array(lat, chunks=(20, 25)), da.from_array(lon, chunks=(20, 25)),
                            h, src=src, dst=dst, data_file=data_file)
    assert [o.chunks for o in outputs] == [((20, 20, 20), (25, 25))] * 4
    assert_same(gathered(client, outputs), want)
    # The workers that loaded the library took the client's data folder.
    states = [s for s in worker_states(client).values() if s is not None]
    assert states and all(s[0] == BASE for s in states)


def test_transformations_in_one_graph_keep_apart(client):
    lat, lon, h = area(50.8, 53.4, 3.4, 7.1, 400)
    first = dsd.transform("Amersfoort2008", da.from_array(lat, chunks=100), lon, h)
    second = dsd.transform("Amersfoort2008", da.from_array(lat + 0.5, chunks=100), lon, h)
    third = dsd.transform("Amersfoort2008", da.from_array(lat, chunks=100), lon, h, dst="local-xyz")
    got = gathered(client, [first[0], second[0], third[0]])
    datum = datumshift.Datum("Amersfoort2008")
    assert same_bits(got[0], datum.transform(lat, lon, h)[0])
    assert same_bits(got[1], datum.transform(lat + 0.5, lon, h)[0])
    assert same_bits(got[2], datum.transform(lat, lon, h, dst="local-xyz")[0])


EGM96 = os.path.join(os.environ.get("DATUMSHIFT_PROJ_DATA_DIR", "/usr/share/proj"), "egm96_15.gtx")


@pytest.mark.skipif(not os.path.exists(EGM96), reason="proj-data's egm96_15.gtx is not installed")
def test_geoid_reaches_every_worker(client):
    lat, lon, h = area(50.8, 53.4, 3.4, 7.1, 400)
    got = gathered(client, list(dsd.transform("Amersfoort2008", da.from_array(lat, chunks=100), lon, h,
                                              geoid=EGM96)))
    want = datumshift.Datum("Amersfoort2008").transform(lat, lon, h, geoid=EGM96)
    for g, w in zip(got, want):
        assert same_bits(g, w)


def test_user_table_and_local_system_reach_every_worker(client, tmp_path):
    grid = write_ntv2(tmp_path / "sides.gsb", source="AAA", target="BBB", south=40, north=50, west=0, east=10)
    table = datumshift.register_user_table("Dask Sides Table", grid)
    table.set_local_system("BBB")
    lat, lon, h = area(41.0, 49.0, 1.0, 9.0, 4000)
    want = table.transform(lat, lon, h)
    assert abs(want[0][0] - (lat[0] + 1.8 / 3600.0)) < 1e-10  # BBB local: the shift is added
    outputs = dsd.transform("dask sides table", da.from_array(lat, chunks=500), da.from_array(lon, chunks=500),
                            da.from_array(h, chunks=500))
    assert_same(gathered(client, outputs), want)
    for state in worker_states(client).values():
        if state is not None and "dask sides table" in state[1]:
            assert state[1]["dask sides table"] == (table.name, grid)
            assert state[2]["dask sides table"] == ("BBB", grid)  # chosen for that grid
    # Run again: the workers change nothing, and the results stay the same.
    assert_same(gathered(client, outputs), want)


def test_configurable_datum_with_its_file_on_the_cluster(client, tmp_path):
    grid = write_ntv2(tmp_path / "user.gsb", dlat=-2.5, dlon=1.25)
    lat, lon, h = area(41.0, 49.0, 1.0, 9.0, 3000)
    want = datumshift.Datum("NTV2_USER").transform(lat, lon, h, data_file=grid)
    assert want[3].all()
    outputs = dsd.transform("NTV2_USER", da.from_array(lat, chunks=700), da.from_array(lon, chunks=700), h,
                            data_file=grid)
    assert_same(gathered(client, outputs), want)


def test_epsg_ends_of_the_file_handed_with_the_call(client, tmp_path):
    # The client's datum holds another grid: the ends are checked against the file of the call.
    assert datumshift.Datum("NTV2_USER").transform(45.0, 5.0, data_file=write_ntv2(tmp_path / "other.gsb"))[3]
    grid = write_geotiff(tmp_path / "amersfoort.tif")
    lat, lon, h = area(41.0, 49.0, 1.0, 9.0, 300)
    got = gathered(client, dsd.transform("NTV2_USER", da.from_array(lat, chunks=100), lon, h, src="EPSG:4289",
                                         dst="EPSG:4258", data_file=grid))
    assert np.asarray(got[3]).all()
    assert np.abs(np.asarray(got[0]) - (lat + 1.8 * ARCSEC)).max() < 1e-10


def test_accuracy_as_a_fifth_array_and_column(client, tmp_path):
    grid = write_ntv2(tmp_path / "accuracy.gsb", accuracy=(0.03, 0.04))
    lat, lon, h = area(41.0, 49.0, 1.0, 9.0, 300)
    want = datumshift.Datum("NTV2_USER").transform(lat, lon, h, data_file=grid, accuracy=True)
    assert np.isfinite(want[4]).all()
    got = gathered(client, dsd.transform("NTV2_USER", da.from_array(lat, chunks=100), lon, h, data_file=grid,
                                         accuracy=True))
    assert len(got) == 5 and same_bits(got[4], want[4])
    ddf = dd.from_pandas(pd.DataFrame({"lat": lat, "lon": lon, "h": h}), npartitions=3)
    frame = gathered(client, dsd.transform("NTV2_USER", ddf["lat"], ddf["lon"], ddf["h"], data_file=grid,
                                           accuracy=True))
    assert frame[4].name == "accuracy" and same_bits(frame[4].to_numpy(), want[4])


def test_a_grid_path_that_is_not_utf8_reaches_the_workers(client, tmp_path):
    raw = os.fsencode(str(tmp_path)) + b"/grid-\xff.gsb"
    with open(raw, "wb") as f, open(write_ntv2(tmp_path / "plain.gsb", dlat=-2.5), "rb") as g:
        f.write(g.read())
    table = datumshift.register_user_table("Dask Bytes Table", raw)
    lat, lon, h = area(41.0, 49.0, 1.0, 9.0, 200)
    want = table.transform(lat, lon, h)
    assert_same(gathered(client, dsd.transform(table.name, da.from_array(lat, chunks=50), lon, h)), want)
    assert_same(gathered(client, dsd.transform("NTV2_USER", da.from_array(lat, chunks=50), lon, h,
                                               data_file=raw)), want)


@pytest.mark.parametrize("file,source,target,box", [
    ("ntf_r93.gsb", "NTF", "RGF93", (42.0, 51.0, -4.5, 8.0)),
    ("nzgd2kgrid0005.gsb", "NZGD49", "NZGD2000", (-46.5, -35.0, 167.0, 178.0)),
])
def test_a_grid_without_the_global_frame_needs_its_local_system_chosen_before_the_graph(client, file, source,
                                                                                        target, box):
    grid = os.path.join(os.environ.get("DATUMSHIFT_PROJ_DATA_DIR", "/usr/share/proj"), file)
    if not os.path.exists(grid):
        pytest.skip(f"proj-data's {file} is missing")
    lat, lon, h = area(*box, 600)
    # Refused while the graph is built: no task, no guessed side.
    with pytest.raises(datumshift.DatumshiftError,
                       match=rf"set_local_system\('{source}'\) or set_local_system\('{target}'\)"):
        dsd.transform("NTV2_USER", da.from_array(lat, chunks=200), lon, h, data_file=grid)
    datum = datumshift.Datum("NTV2_USER")
    datum.set_local_system(source)  # the refusal left the datum holding the grid
    want = datum.transform(lat, lon, h, data_file=grid)
    assert want[3].all()
    # Each worker hands the file to its datum before choosing the local system, which the file
    # would otherwise undo; the in-process result is checked against pyproj in test_module.
    outputs = dsd.transform("NTV2_USER", da.from_array(lat, chunks=200), lon, h, data_file=grid)
    assert_same(gathered(client, outputs), want)


def test_dataframe_columns_on_the_cluster(client):
    lat, lon, h = area(50.8, 53.4, 3.4, 7.1, 1000)
    frame = pd.DataFrame({"lat": lat, "lon": lon, "h": h}, index=np.arange(1000) * 3)
    ddf = dd.from_pandas(frame, npartitions=4)
    outputs = dsd.transform("Amersfoort2008", ddf["lat"], ddf["lon"], ddf["h"], dst="local-xyz")
    assert [o.name for o in outputs] == ["x", "y", "z", "ok"]
    got = gathered(client, outputs)
    want = datumshift.Datum("Amersfoort2008").transform(lat, lon, h, dst="local-xyz")
    assert_same([g.to_numpy() for g in got], want)
    assert all(g.index.equals(frame.index) for g in got)


def test_graphs_are_built_without_computing_anything(client):
    calls = []

    def source(n):
        calls.append(n)
        return np.full(n, 52.0)

    lat = da.from_delayed(dask.delayed(source)(10), shape=(10,), dtype=np.float64)
    outputs = dsd.transform("Amersfoort2008", lat, 5.0, 0.0)
    assert [(o.dtype, o.shape) for o in outputs] == [(np.float64, (10,))] * 3 + [(np.bool_, (10,))]
    frame = dd.from_delayed([dask.delayed(lambda: pd.DataFrame({"lat": source(5), "lon": np.full(5, 5.0)}))()],
                            meta=pd.DataFrame({"lat": pd.Series(dtype="f8"), "lon": pd.Series(dtype="f8")}))
    columns = dsd.transform("Amersfoort2008", frame["lat"], frame["lon"])
    assert [str(c.dtype) for c in columns] == ["float64"] * 3 + ["bool"]
    assert calls == []
    assert same_bits(gathered(client, outputs[:1])[0],
                     datumshift.Datum("Amersfoort2008").transform(np.full(10, 52.0), 5.0, 0.0)[0])


def test_errcheck_names_the_failed_point_in_the_whole_array(client):
    lat = np.full(100, 52.0)
    lat[73] = 95.0
    outputs = dsd.transform("Amersfoort2008", da.from_array(lat, chunks=25), 5.0, errcheck=True)
    with pytest.raises(datumshift.TransformError) as caught:
        gathered(client, outputs)
    assert caught.value.index == 73 and "point 73 of the array" in str(caught.value)
    series = dd.from_pandas(pd.Series(lat, index=np.arange(100) + 1000), npartitions=4)
    with pytest.raises(datumshift.TransformError, match="the point labelled 1073"):
        gathered(client, dsd.transform("Amersfoort2008", series, 5.0, errcheck=True))


def test_a_worker_with_other_data_refuses_the_task(client, tmp_path):
    grid = write_ntv2(tmp_path / "changing.gsb")
    datumshift.register_user_table("Dask Changing Table", grid)
    outputs = dsd.transform("Dask Changing Table", da.from_array(np.full(10, 45.0), chunks=5), 5.0)
    # The file changes after the client read it: the workers see other data.
    replacement = write_ntv2(tmp_path / "changed.gsb", dlat=9.0)
    os.replace(replacement, grid)
    with pytest.raises(datumshift.DataMismatchError) as caught:
        gathered(client, outputs)
    assert caught.value.status == "DATUM_E_DATA_INVALID"
    assert grid in str(caught.value) and "sha256" in str(caught.value)


@needs_beta2007
def test_check_workers_reports_every_worker(client, tmp_path):
    seen = dsd.check_workers(client, "DHDN90")
    assert len(seen) == 2
    assert all(s["file"] == os.path.join(BASE, "datums", "DHDN90.gsb") and s["status"] == "DATUM_OK"
               for s in seen.values())
    assert len({s["checksum"] for s in seen.values()}) == 1
    # The file is there when the set-up is captured and gone when the workers look.
    copy = tmp_path / "beta-copy.gsb"
    copy.write_bytes(open(BETA2007, "rb").read())
    assert len(dsd.check_workers(client, "NAD83(CSRS)", data_file=str(copy))) == 2
    setup = _setup.capture("NAD83(CSRS)", data_file=str(copy))
    copy.unlink()
    with pytest.raises(datumshift.DataMismatchError, match="finds no file at " + str(copy)):
        client.run(dsd._check, setup)


@pytest.fixture
def deadline():
    """Fails the test, rather than hang it, when something waits on a file for 30 s."""
    def expired(signum, frame):
        raise TimeoutError("waited 30 s on a data file")
    previous = signal.signal(signal.SIGALRM, expired)
    signal.alarm(30)
    yield
    signal.alarm(0)
    signal.signal(signal.SIGALRM, previous)


def _never_ending(kind, tmp_path):
    if kind == "FIFO":
        path = str(tmp_path / "grid.gsb")
        os.mkfifo(path)
    elif kind == "device":
        path = "/dev/zero"
    else:  # sparse: it takes no room
        path = str(tmp_path / "huge.gsb")
        with open(path, "wb") as f:
            f.truncate(_setup.MAX_FILE_BYTES + 1)
    return path


@pytest.mark.parametrize("kind,match", [("FIFO", "a FIFO, not a regular file"),
                                        ("device", "a character device, not a regular file"),
                                        ("huge", "4294967297 bytes, more than the 4294967296")])
def test_data_files_that_never_end_are_refused_naming_them(client, tmp_path, deadline, kind, match):
    path = _never_ending(kind, tmp_path)
    lat = da.from_array(np.full(4, 45.0), chunks=2)
    with pytest.raises(datumshift.DatumshiftError, match=re.escape(f"{path}: {match}")):
        dsd.transform("NTV2_USER", lat, 5.0, data_file=path)
    with pytest.raises(datumshift.DatumshiftError, match=re.escape(f"{path}: {match}")):
        dsd.check_workers(client, "NTV2_USER", data_file=path)


def test_a_worker_refuses_a_data_file_that_is_not_a_regular_file(client, tmp_path, deadline):
    path = write_ntv2(tmp_path / "later.gsb")
    setup = _setup.capture("NTV2_USER", data_file=path)
    os.unlink(path)
    os.mkfifo(path)
    with pytest.raises(datumshift.DataMismatchError, match=re.escape(f"{path}: a FIFO, not a regular file")):
        client.run(dsd._check, setup)


def _reads_replaced_files_again(tmp_path):
    # Whether this library reads a grid again when a table is handed its file again after the
    # file was replaced by a rename.
    path = write_ntv2(tmp_path / "probe.gsb", dlat=1.8)
    table = datumshift.register_user_table("Dask Probe Table", path)
    os.replace(write_ntv2(tmp_path / "probe-new.gsb", dlat=9.0), path)
    datumshift.register_user_table(table.name, path)
    return abs(table.transform(45.0, 5.0)[0] - (45.0 - 9.0 * ARCSEC)) < 1e-10


@pytest.mark.parametrize("how", ["user table", "data file"])
def test_a_grid_replaced_by_rename_reaches_a_long_lived_worker(client, tmp_path, how):
    grid = write_ntv2(tmp_path / "grid.gsb", dlat=1.8)
    if how == "user table":
        name, data_file = datumshift.register_user_table("Dask Replaced Table", grid).name, None
    else:
        name, data_file = "NTV2_USER", grid
    lat = da.from_array(np.full(40, 45.0), chunks=10)
    # Every worker loads the first grid and computes with it.
    assert len(dsd.check_workers(client, name, data_file=data_file)) == 2
    first = gathered(client, dsd.transform(name, lat, 5.0, data_file=data_file))
    assert np.abs(first[0] - (45.0 - 1.8 * ARCSEC)).max() < 1e-10
    os.replace(write_ntv2(tmp_path / "new.gsb", dlat=9.0), grid)
    second = gathered(client, dsd.transform(name, lat, 5.0, data_file=data_file))
    reads_again = _reads_replaced_files_again(tmp_path)
    if reads_again:
        assert np.abs(second[0] - (45.0 - 9.0 * ARCSEC)).max() < 1e-10
    # Every worker hands the new file to its library and takes the checksum of that.
    seen = dsd.check_workers(client, name, data_file=data_file)
    assert {s["checksum"] for s in seen.values()} == {_setup.checksum(grid)}
    assert set(client.run(_setup.in_use, name).values()) == {(grid, _setup.identity(grid))}
    if not reads_again:
        pytest.skip("this library keeps the grid of a replaced file when it is handed the file again")


def test_a_worker_refuses_a_grid_its_library_read_before_the_file_was_replaced(client):
    # SA_S4283 reads its grid once, when the library loads: a long-lived worker cannot take the
    # new file, and says so rather than compute with the old grid.
    assert len(dsd.check_workers(client, "SA_S4283")) == 2
    os.replace(write_ntv2(os.path.join(BASE, "sa-new.gsb"), dlat=9.0), SA_GRID)
    with pytest.raises(datumshift.DataMismatchError, match="read this file before it was last replaced"):
        dsd.check_workers(client, "SA_S4283")
    with pytest.raises(datumshift.DataMismatchError, match=re.escape(SA_GRID)):
        gathered(client, dsd.transform("SA_S4283", da.from_array(np.full(4, 45.0), chunks=2), 5.0))


@pytest.mark.parametrize("arguments,keywords,match", [
    ((np.array([45.0 + 1e-3j]), 5.0), {}, "a holds complex numbers"),
    ((45.0, da.from_array(np.array([5.0 + 0j]))), {}, "b holds complex numbers"),
    ((45.0, 5.0), {"degrees": "no"}, "degrees is True or False"),
])
def test_complex_coordinates_and_flags_that_are_not_bool_are_refused(arguments, keywords, match):
    with pytest.raises(TypeError, match=match):
        dsd.transform("Amersfoort2008", *arguments, **keywords)


def test_a_local_system_chosen_for_one_grid_does_not_follow_the_table_to_another(client, tmp_path):
    # Chosen for a grid that names no global frame; the next call hands the table a grid that
    # names ETRS89 and a system of another name: the workers must not try the old choice on it.
    sides = write_ntv2(tmp_path / "sides.gsb", source="OLDLOC", target="OLDGLOB")
    datum = datumshift.Datum("NTV2_USER")
    assert datum.transform(45.0, 5.0, data_file=sides, src="local-llh", dst="local-xyz")[3]
    datum.set_local_system("OLDLOC")
    grid = write_ntv2(tmp_path / "etrs.gsb", dlat=-3.6)
    lat = da.from_array(np.full(20, 45.0), chunks=5)
    got = gathered(client, dsd.transform("NTV2_USER", lat, 5.0, data_file=grid))
    assert np.abs(got[0] - (45.0 + 3.6 / 3600.0)).max() < 1e-10 and got[3].all()


def test_epsg_ends_on_the_cluster(client):
    # A projected end: each worker makes the map projection itself; the columns are named
    # easting, northing, h. A CRS the datum does not lead to is refused before a graph exists.
    lat, lon, h = area(50.8, 53.4, 3.4, 7.1, 1000)
    frame = pd.DataFrame({"lat": lat, "lon": lon, "h": h})
    ddf = dd.from_pandas(frame, npartitions=3)
    outputs = dsd.transform("Amersfoort2008", ddf["lat"], ddf["lon"], ddf["h"], dst="EPSG:28992")
    assert [o.name for o in outputs] == ["easting", "northing", "h", "ok"]
    got = gathered(client, outputs)
    want = datumshift.Datum("Amersfoort2008").transform(lat, lon, h, dst="EPSG:28992")
    assert_same([g.to_numpy() for g in got], want)
    with pytest.raises(ValueError, match="Deutsches Hauptdreiecksnetz"):
        dsd.transform("Amersfoort2008", da.from_array(lat, chunks=200), lon, h, dst="EPSG:31467")
