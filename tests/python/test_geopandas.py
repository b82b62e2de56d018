"""datumshift.geopandas: the geometry plumbing (gathering, one batch call, scattering back, CRS),
checked against Datum.transform on the same raw coordinates."""

import warnings

import numpy as np
import pytest

geopandas = pytest.importorskip("geopandas")
from shapely.geometry import (GeometryCollection, LineString, MultiPoint, MultiPolygon,  # noqa: E402
                              Point, Polygon)

import datumshift  # noqa: E402
import datumshift.geopandas as dsg  # noqa: E402

DATUM = "Amersfoort2008"


def expected(lon, lat, h=None, datum=DATUM, src="global-llh", dst="local-llh"):
    """Datum.transform of raw coordinates, as (x=lon, y=lat[, z]) tuples."""
    lat, lon = np.asarray(lat, float), np.asarray(lon, float)
    a, b, c, ok = datumshift.Datum(datum).transform(lat, lon, 0.0 if h is None else np.asarray(h, float),
                                                    src=src, dst=dst)
    assert ok.all()
    return [tuple(v) for v in (np.column_stack((b, a)) if h is None else np.column_stack((b, a, c)))]


def coords_of(geom):
    return [tuple(c) for c in geom.coords]


def test_every_kind_of_geometry_keeps_its_shape_with_every_coordinate_transformed():
    shell = [(5.0, 52.0), (5.5, 52.0), (5.5, 52.5), (5.0, 52.0)]
    hole = [(5.1, 52.1), (5.2, 52.1), (5.2, 52.2), (5.1, 52.1)]
    geoms = [
        Point(5.3872, 52.1552),
        LineString([(4.9, 52.37), (5.1, 52.09), (6.57, 53.22)]),
        Polygon(shell, [hole]),
        MultiPoint([(4.0, 51.0), (6.0, 53.0)]),
        MultiPolygon([Polygon(shell), Polygon(hole)]),
        GeometryCollection([Point(5.0, 52.0), LineString([(5.0, 52.0), (6.0, 52.5)])]),
        Point(),
        None,
    ]
    frame = geopandas.GeoDataFrame({"id": list("abcdefgh")}, geometry=geoms, index=range(10, 18))
    out = dsg.transform(frame, DATUM, "global-llh", "local-llh")

    assert list(out["id"]) == list("abcdefgh") and list(out.index) == list(range(10, 18))
    assert out.crs.to_epsg() == 4289  # Amersfoort, the datum's local geographic CRS
    assert frame.geometry.iloc[0].x == 5.3872  # the input is left alone
    g = list(out.geometry)
    assert coords_of(g[0]) == expected([5.3872], [52.1552])
    assert coords_of(g[1]) == expected([4.9, 5.1, 6.57], [52.37, 52.09, 53.22])
    assert coords_of(g[2].exterior) == expected(*zip(*shell))
    assert len(g[2].interiors) == 1 and coords_of(g[2].interiors[0]) == expected(*zip(*hole))
    assert [coords_of(p) for p in g[3].geoms] == [expected([4.0], [51.0]), expected([6.0], [53.0])]
    assert [coords_of(p.exterior) for p in g[4].geoms] == [expected(*zip(*shell)), expected(*zip(*hole))]
    assert [p.geom_type for p in g[5].geoms] == ["Point", "LineString"]
    assert coords_of(g[5].geoms[1]) == expected([5.0, 6.0], [52.0, 52.5])
    assert g[6].is_empty and g[7] is None
    assert not any(geom.has_z for geom in g[:6])


def test_z_is_the_height_and_comes_back_while_2d_geometries_stay_2d():
    series = geopandas.GeoSeries([Point(5.3872, 52.1552, 43.0), LineString([(5.0, 52.0, 10.0), (6.0, 52.5, 20.0)]),
                                  Point(5.0, 52.0)])
    out = dsg.transform(series, datumshift.Datum(DATUM), "global-llh", "local-llh")
    assert out[0].has_z and coords_of(out[0]) == expected([5.3872], [52.1552], [43.0])
    assert coords_of(out[1]) == expected([5.0, 6.0], [52.0, 52.5], [10.0, 20.0])
    assert not out[2].has_z and coords_of(out[2]) == expected([5.0], [52.0])


def test_one_batch_call_for_the_whole_series(monkeypatch):
    calls = []
    original = datumshift.Datum.transform

    def counting(self, *args, **kwargs):
        calls.append(len(np.asarray(args[0])))
        return original(self, *args, **kwargs)

    monkeypatch.setattr(datumshift.Datum, "transform", counting)
    series = geopandas.GeoSeries([Point(5.0, 52.0), LineString([(5.0, 52.0), (6.0, 52.5)]), Point()])
    dsg.transform(series, DATUM, "global-llh", "local-llh")
    assert calls == [3]


def test_crs_of_the_result():
    series = geopandas.GeoSeries([Point(5.0, 52.0)], crs="EPSG:4258")
    # The global frame is no single EPSG CRS: no CRS unless one is named.
    assert dsg.transform(series, DATUM, "local-llh", "global-llh").crs is None
    frame = geopandas.GeoDataFrame({"id": [1]}, geometry=series).rename_geometry("geom")
    back = dsg.transform(frame, DATUM, "local-llh", "global-llh")
    assert back.crs is None and back.geometry.name == "geom" and list(back.columns) == ["id", "geom"]
    assert frame.crs.to_epsg() == 4258
    assert dsg.transform(series, DATUM, "local-llh", "global-llh", crs="EPSG:4258").crs.to_epsg() == 4258
    # A datum without an EPSG code for its local side gives none either.
    assert dsg.transform(geopandas.GeoSeries([Point(13.4, 52.5)]), "Soldner Netz88", "global-llh",
                         "local-llh").crs is None
    # Cartesian results hold X, Y, Z.
    xyz = dsg.transform(geopandas.GeoSeries([Point(5.3872, 52.1552, 43.0)]), DATUM, "global-llh", "global-xyz")
    lat, lon = np.radians(52.1552), np.radians(5.3872)
    a, e2 = 6378137.0, 0.0066943800229007876  # GRS 1980
    n = a / np.sqrt(1 - e2 * np.sin(lat) ** 2)
    x, y, z = coords_of(xyz[0])[0]
    assert abs(x - (n + 43.0) * np.cos(lat) * np.cos(lon)) < 1e-6
    assert abs(y - (n + 43.0) * np.cos(lat) * np.sin(lon)) < 1e-6
    assert abs(z - (n * (1 - e2) + 43.0) * np.sin(lat)) < 1e-6
    assert xyz.crs is None


def test_failed_points_raise_or_become_nan():
    # Ireland1965 refuses points outside its polynomials' area.
    series = geopandas.GeoSeries([Point(-7.7, 53.5), LineString([(-7.7, 53.5), (60.0, 10.0)])])
    with pytest.raises(datumshift.TransformError), pytest.warns(UserWarning, match="1 of 3 points lie outside"):
        dsg.transform(series, "Ireland1965", "local-llh", "global-llh")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        out = dsg.transform(series, "Ireland1965", "local-llh", "global-llh", errcheck=False)
    assert coords_of(out[0]) == expected([-7.7], [53.5], datum="Ireland1965", src="local-llh", dst="global-llh")
    assert np.isfinite(out[1].coords[0]).all() and np.isnan(out[1].coords[1]).all()


def test_refuses_what_is_not_a_geoseries():
    with pytest.raises(TypeError):
        dsg.transform([Point(5.0, 52.0)], DATUM, "global-llh", "local-llh")
    with pytest.raises(ValueError):
        dsg.transform(geopandas.GeoSeries([Point(5.0, 52.0)]), DATUM, "global-llh", "wgs")


def test_epsg_ends_take_easting_northing_and_give_the_result_their_crs():
    lon, lat = np.array([5.3872, 6.57]), np.array([52.1552, 53.22])
    series = geopandas.GeoSeries([Point(lon[0], lat[0]), LineString(list(zip(lon, lat)))])
    rd = dsg.transform(series, DATUM, "global-llh", "EPSG:28992")
    assert rd.crs.to_epsg() == 28992
    e, n, _, ok = datumshift.Datum(DATUM).transform(lat, lon, 0.0, src="global-llh", dst="EPSG:28992")
    assert ok.all() and coords_of(rd[1]) == list(zip(e, n))
    assert coords_of(rd[0]) == [(e[0], n[0])]
    # And back from the projected CRS to longitude, latitude.
    back = dsg.transform(rd, DATUM, "EPSG:28992", "EPSG:4258")
    assert back.crs.to_epsg() == 4258
    a, b, _, ok = datumshift.Datum(DATUM).transform(e, n, 0.0, src="EPSG:28992", dst="EPSG:4258")
    assert coords_of(back[1]) == list(zip(b, a))

