"""GeoTIFF grids written by GDAL (its GTiff driver, through python3-gdal) rather than by the
project's own writer, so that a misreading shared by our writer and our reader shows: offset grids
from proj-data's BETA2007.gsb in several layouts, a nested grid, the EGM96 geoid and accuracy
bands, each checked against PROJ on the same file, against the source grid, or against arithmetic
done here; and `datumshift grid info` on them against what GDAL wrote."""

import json
import math
import os
import subprocess

import numpy as np
import pytest

gdal = pytest.importorskip("osgeo.gdal", reason="GDAL's Python bindings (Debian python3-gdal) are not installed")
pyproj = pytest.importorskip("pyproj")

import datumshift  # noqa: E402
from conftest import BETA2007, CLI, PROJ_DATA, needs_beta2007  # noqa: E402

gdal.UseExceptions()
pyproj.network.set_network_enabled(False)

ARCSEC = 1.0 / 3600.0
EGM96 = os.path.join(PROJ_DATA, "egm96_15.gtx")


def write_grid(path, north, west, step_lat, step_lon, bands, metadata, *, layout=None, append=False,
               dtype=np.float32, nodata=None, srs=4314):
    """One image directory of a GeoTIFF written by GDAL: `bands` maps each band's description to
    (rows × columns array, north row first; UNITTYPE; band items), the first node at (`north`,
    `west`), `metadata` the dataset's items. `layout` holds GTiff creation options; `append` adds
    the directory to an existing file. A PixelIsPoint file unless its items say otherwise."""
    rows, cols = next(iter(bands.values()))[0].shape
    options = [f"{k}={v}" for k, v in (layout or {}).items()] + (["APPEND_SUBDATASET=YES"] if append else [])
    kind = gdal.GDT_Float64 if dtype == np.float64 else gdal.GDT_Float32
    ds = gdal.GetDriverByName("GTiff").Create(str(path), cols, rows, len(bands), kind, options)
    ds.SetProjection(f"EPSG:{srs}")
    # GDAL's geotransform is that of the cells' corners whatever AREA_OR_POINT says: a node is the
    # centre of its cell, and GDAL writes the tie point of a PixelIsPoint file on the node.
    ds.SetGeoTransform((west - step_lon / 2, step_lon, 0.0, north + step_lat / 2, 0.0, -step_lat))
    ds.SetMetadataItem("AREA_OR_POINT", "Point")
    for key, value in metadata.items():
        ds.SetMetadataItem(key, str(value))
    for i, (description, (values, unit, items)) in enumerate(bands.items()):
        band = ds.GetRasterBand(i + 1)
        band.SetDescription(description)
        band.SetUnitType(unit)
        for key, value in items.items():
            band.SetMetadataItem(key, value)
        if nodata is not None:
            band.SetNoDataValue(nodata)
        band.WriteArray(np.asarray(values, dtype=dtype))
    # GDAL writes the metadata when the dataset closes, and a band keeps its dataset open.
    band = ds = None
    return str(path)


def hgridshift(grid, lat, lon, inverse=False):
    """PROJ's horizontal grid shift of the points (degrees) on `grid`."""
    op = pyproj.Transformer.from_pipeline(
        "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad"
        f" +step {'+inv ' if inverse else ''}+proj=hgridshift +grids={grid}"
        " +step +proj=unitconvert +xy_in=rad +xy_out=deg")
    plon, plat = op.transform(lon, lat)
    return np.asarray(plat), np.asarray(plon)


def grid_info(path):
    if not CLI:
        pytest.skip("DATUMSHIFT_CLI names no command-line program")
    run = subprocess.run([CLI, "grid", "info", path, "--json"], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


# -- BETA2007 as GDAL writes it, in several layouts ----------------------------------------------

def beta2007_nodes():
    """BETA2007's nodes as GDAL's NTv2 driver reads them: latitude and longitude shifts in
    arc-seconds (longitude positive west, as NTv2 stores it), north row first, west column first,
    and the first node's latitude and longitude with the spacing."""
    ds = gdal.Open(BETA2007)
    x0, dx, _, y0, _, dy = ds.GetGeoTransform()  # of the cells' corners
    lat = ds.GetRasterBand(1).ReadAsArray().astype(np.float64)
    west_positive = ds.GetRasterBand(2)
    assert west_positive.GetMetadataItem("positive_value") == "west"
    return lat, west_positive.ReadAsArray().astype(np.float64), y0 + dy / 2, x0 + dx / 2, -dy, dx


# Creation options, sample type, unit of the stored offsets, sign of the longitude band, and the
# raster type (PixelIsPoint as published, PixelIsArea as GDAL writes by default).
LAYOUTS = {
    "tiled-band-deflate": (dict(TILED="YES", BLOCKXSIZE=16, BLOCKYSIZE=16, INTERLEAVE="BAND", COMPRESS="DEFLATE",
                                PREDICTOR=3), np.float32, "arc-second", "east", "Point"),
    "tiled-pixel-lzw-west": (dict(TILED="YES", BLOCKXSIZE=32, BLOCKYSIZE=16, INTERLEAVE="PIXEL", COMPRESS="LZW",
                                  PREDICTOR=3), np.float32, "arc-second", "west", "Point"),
    "striped-pixel-deflate-float64-degree": (dict(BLOCKYSIZE=5, INTERLEAVE="PIXEL", COMPRESS="DEFLATE", PREDICTOR=3),
                                             np.float64, "degree", "east", "Point"),
    "striped-band-lzw-float64-degree-west": (dict(BLOCKYSIZE=7, INTERLEAVE="BAND", COMPRESS="LZW", PREDICTOR=3),
                                             np.float64, "degree", "west", "Point"),
    "striped-band-plain-area": (dict(INTERLEAVE="BAND"), np.float32, "arc-second", "east", "Area"),
    # Big-endian without the floating-point predictor: GDAL 3.6 (libtiff 4.5) writes the predictor's
    # byte planes of a big-endian file least significant first, which no reader (GDAL's own, PROJ's,
    # this one) decodes back to the values written.
    "bigtiff-big-endian-tiled": (dict(TILED="YES", BLOCKXSIZE=16, BLOCKYSIZE=16, COMPRESS="DEFLATE", BIGTIFF="YES",
                                      ENDIANNESS="BIG"), np.float32, "arc-second", "east", "Point"),
}


@pytest.fixture(scope="module")
def beta_points():
    rng = np.random.default_rng(2007)
    lat = rng.uniform(47.05, 55.25, 400)
    lon = rng.uniform(5.55, 15.6, 400)
    return lat, lon


@needs_beta2007
@pytest.mark.parametrize("name", list(LAYOUTS))
def test_beta2007_through_gdal_agrees_with_proj_and_the_gsb(tmp_path, beta_points, name):
    layout, dtype, unit, sign, raster = LAYOUTS[name]
    dlat, dlon_west, north, west, step_lat, step_lon = beta2007_nodes()
    dlon = dlon_west if sign == "west" else -dlon_west
    scale = ARCSEC if unit == "degree" else 1.0
    tif = write_grid(tmp_path / f"{name}.tif", north, west, step_lat, step_lon,
                     {"latitude_offset": (dlat * scale, unit, {}),
                      "longitude_offset": (dlon * scale, unit, {"positive_value": sign})},
                     {"TYPE": "HORIZONTAL_OFFSET", "AREA_OR_POINT": raster, "grid_name": "DHDN90",
                      "source_crs_epsg_code": 4314, "target_crs_epsg_code": 4258},
                     layout=layout, dtype=dtype)
    lat, lon = beta_points
    h = np.full(lat.shape, 250.0)
    user = datumshift.Datum("NTV2_USER")
    # DHDN (EPSG:4314) to ETRS89: the local system is the grid's source, the shift is added.
    for src, dst, inverse in (("local-llh", "global-llh", False), ("global-llh", "local-llh", True)):
        ta, tb, tc, ok = user.transform(lat, lon, h, src=src, dst=dst, data_file=tif)
        assert ok.all() and (tc == h).all()
        ga, gb, _, gok = user.transform(lat, lon, h, src=src, dst=dst, data_file=BETA2007)
        assert gok.all()
        assert np.abs(ta - ga).max() < 1e-10 and np.abs(tb - gb).max() < 1e-10
        # PROJ keeps the shifts in single-precision radians (some 1e-10°).
        pa, pb = hgridshift(tif, lat, lon, inverse)
        assert np.abs(ta - pa).max() < 2e-10 and np.abs(tb - pb).max() < 2e-10
    # The grid's systems as EPSG ends: its local name EPSG:4314 to ETRS89 (EPSG:4258), the shift added.
    ea, eb, _, eok = user.transform(lat, lon, h, src="EPSG:4314", dst="EPSG:4258", data_file=tif)
    pa, pb = hgridshift(tif, lat, lon)
    assert eok.all() and np.abs(ea - pa).max() < 2e-10 and np.abs(eb - pb).max() < 2e-10
    # What grid info reports is what GDAL was told.
    info = grid_info(tif)
    assert info["status"] == "DATUM_OK" and info["format"] == "geotiff"
    assert info["systems"] == {"source": "EPSG:4314", "target": "ETRS89", "global": "target"}
    (grid,) = info["grids"]
    rows, cols = dlat.shape
    assert (grid["name"], grid["parent"], grid["rows"], grid["columns"]) == ("DHDN90", None, rows, cols)
    assert grid["extent"]["north"] == pytest.approx(north, abs=1e-9)
    assert grid["extent"]["south"] == pytest.approx(north - (rows - 1) * step_lat, abs=1e-9)
    assert grid["extent"]["west"] == pytest.approx(west, abs=1e-9)
    assert grid["extent"]["east"] == pytest.approx(west + (cols - 1) * step_lon, abs=1e-9)
    assert grid["shifts"]["latitude"]["min"] == pytest.approx(dlat.min(), abs=1e-6)
    # Reported positive west, as NTv2 stores it, whatever sign the file was written in.
    assert grid["shifts"]["longitude"]["max"] == pytest.approx(dlon_west.max(), abs=1e-6)
    # Without accuracy bands no node states an accuracy.
    assert grid["accuracies"]["latitude"]["none"] == grid["accuracies"]["longitude"]["none"] == rows * cols


# -- A nested grid --------------------------------------------------------------------------------

def linear_field(a, b, c):
    """Arc-seconds a + b (lat − 45) + c lon: bilinear interpolation gives it back exactly."""
    return lambda lat, lon: a + b * (lat - 45.0) + c * lon


def nodes_of(field, north, west, step, rows, cols):
    lat = north - step * np.arange(rows)[:, None]
    lon = west + step * np.arange(cols)[None, :]
    return field(lat, lon)


PARENT = dict(north=50.0, west=0.0, step=1.0, rows=11, cols=11, lat=linear_field(1.0, 0.1, -0.05),
              lon=linear_field(2.0, -0.02, 0.1))
CHILD = dict(north=48.0, west=2.0, step=0.25, rows=9, cols=9, lat=linear_field(-3.0, 0.4, 0.2),
             lon=linear_field(0.5, 0.3, -0.1))


def test_a_point_in_a_child_grid_takes_its_shift(tmp_path):
    path = tmp_path / "nested.tif"
    for append, (name, parent, g) in enumerate((("PARENT", None, PARENT), ("CHILD", "PARENT", CHILD))):
        args = (g["north"], g["west"], g["step"], g["rows"], g["cols"])
        items = {"TYPE": "HORIZONTAL_OFFSET", "grid_name": name, "source_crs_epsg_code": 4314,
                 "target_crs_epsg_code": 4258}
        if parent:
            items["parent_grid_name"] = parent
        write_grid(path, g["north"], g["west"], g["step"], g["step"],
                   {"latitude_offset": (nodes_of(g["lat"], *args), "arc-second", {}),
                    "longitude_offset": (nodes_of(g["lon"], *args), "arc-second", {})},
                   items, layout=dict(TILED="YES", BLOCKXSIZE=16, BLOCKYSIZE=16, COMPRESS="DEFLATE", PREDICTOR=3),
                   append=bool(append))
    lat = np.array([46.3, 47.9, 46.0, 44.2, 49.5, 47.5, 41.0])
    lon = np.array([2.7, 3.95, 2.0, 2.5, 9.1, 5.0, 0.5])
    inside = (lat >= 46.0) & (lat <= 48.0) & (lon >= 2.0) & (lon <= 4.0)
    assert inside.sum() == 3
    dlat = np.where(inside, CHILD["lat"](lat, lon), PARENT["lat"](lat, lon))
    dlon = np.where(inside, CHILD["lon"](lat, lon), PARENT["lon"](lat, lon))
    a, b, _, ok = datumshift.Datum("NTV2_USER").transform(lat, lon, 0.0, src="local-llh", dst="global-llh",
                                                          data_file=str(path))
    assert ok.all()
    assert np.abs(a - (lat + dlat * ARCSEC)).max() < 1e-10 and np.abs(b - (lon + dlon * ARCSEC)).max() < 1e-10
    pa, pb = hgridshift(path, lat, lon)
    assert np.abs(a - pa).max() < 2e-10 and np.abs(b - pb).max() < 2e-10
    info = grid_info(str(path))
    assert [(g["name"], g["parent"], g["rows"], g["columns"]) for g in info["grids"]] == [
        ("PARENT", None, 11, 11), ("CHILD", "PARENT", 9, 9)]
    assert info["grids"][1]["extent"] == {"unit": "degrees", "south": 46.0, "north": 48.0, "west": 2.0, "east": 4.0}
    # The parent's western edge is 0°, which the reader holds negated (positive west): not "-0".
    assert math.copysign(1.0, info["grids"][0]["extent"]["west"]) == 1.0


# -- The EGM96 geoid as a GeoTIFF -----------------------------------------------------------------

GEOID_LAYOUTS = {
    "tiled-deflate": dict(TILED="YES", COMPRESS="DEFLATE", PREDICTOR=3),
    "striped-lzw": dict(BLOCKYSIZE=8, COMPRESS="LZW"),
}


@pytest.mark.skipif(not os.path.exists(EGM96), reason="proj-data's egm96_15.gtx is not installed")
@pytest.mark.parametrize("name", list(GEOID_LAYOUTS))
def test_egm96_through_gdal_is_the_geoid_proj_reads(tmp_path, name):
    ds = gdal.Open(EGM96)  # GDAL reads GTX: rows from the north, and the cells' corners
    x0, dx, _, y0, _, dy = ds.GetGeoTransform()
    band = ds.GetRasterBand(1)
    n, nodata = band.ReadAsArray(), band.GetNoDataValue()
    band = ds = None
    tif = write_grid(tmp_path / f"egm96-{name}.tif", y0 + dy / 2, x0 + dx / 2, -dy, dx,
                     {"geoid_undulation": (n, "metre", {})},
                     {"TYPE": "VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL", "grid_name": "EGM96",
                      "source_crs_epsg_code": 4979, "target_crs_epsg_code": 5773},
                     layout=GEOID_LAYOUTS[name], nodata=nodata, srs=4326)
    rng = np.random.default_rng(96)
    lat = np.concatenate([rng.uniform(-89.8, 89.8, 300), [10.0, 10.0, 65.2, -17.3, 0.0]])
    lon = np.concatenate([rng.uniform(-180.0, 180.0, 300), [180.0, -180.0, -179.93, 179.9, 0.0]])
    # h = 0 on the ellipsoid, given back as H = h − N above the geoid.
    d = datumshift.Datum("Amersfoort2008")
    x, y, z, ok = d.transform(lat, lon, 0.0, src="global-llh", dst="global-xyz")
    _, _, H, gok = d.transform(x, y, z, src="global-xyz", dst="global-llh", geoid=tif)
    assert ok.all() and gok.all()
    op = pyproj.Transformer.from_pipeline(f"+proj=vgridshift +grids={tif} +multiplier=1")
    _, _, proj_n = op.transform(lon, lat, np.zeros(lat.shape))
    assert np.abs(-H - proj_n).max() < 1e-6  # the round trip through X, Y, Z: some 1e-9 m
    info = grid_info(tif)
    assert info["status"] == "DATUM_OK" and info["format"] == "geotiff_geoid"
    assert info["systems"] == {"horizontal": "EPSG:4979", "vertical": "EPSG:5773"}
    (grid,) = info["grids"]
    rows, cols = n.shape
    assert (grid["name"], grid["rows"], grid["columns"], grid["wraps_around"]) == ("EGM96", rows, cols, True)
    assert (grid["extent"]["north"], grid["extent"]["west"]) == (90.0, -180.0)
    heights = grid["heights"]["geoid_undulation"]
    assert (heights["min"], heights["max"]) == (float(n.min()), float(n.max()))


# -- Accuracy bands -------------------------------------------------------------------------------

def radii(lat):
    """GRS 1980's meridian radius of curvature and the parallel's radius at `lat` (degrees)."""
    a, f = 6378137.0, 1.0 / 298.257222101
    e2 = f * (2.0 - f)
    s = np.sin(np.radians(lat))
    w2 = 1.0 - e2 * s * s
    return a * (1.0 - e2) / w2 ** 1.5, a / np.sqrt(w2) * np.cos(np.radians(lat))


def bilinear(nodes, north, west, step, lat, lon):
    """Each point's blend of the four nodes around it (rows from the north), by hand."""
    fr, fc = (north - lat) / step, (lon - west) / step
    r = np.minimum(np.floor(fr).astype(int), nodes.shape[0] - 2)  # the southern edge: the last cell
    c = np.minimum(np.floor(fc).astype(int), nodes.shape[1] - 2)
    tr, tc = fr - r, fc - c
    return ((1 - tr) * (1 - tc) * nodes[r, c] + (1 - tr) * tc * nodes[r, c + 1] + tr * (1 - tc) * nodes[r + 1, c]
            + tr * tc * nodes[r + 1, c + 1])


@pytest.mark.parametrize("unit", ["arc-second", "metre"])
def test_accuracy_bands_give_each_points_accuracy(tmp_path, unit):
    rows, cols, north, west, step = 5, 6, 51.0, 5.0, 0.25
    rng = np.random.default_rng(17)
    sigma_lat = rng.uniform(0.01, 0.1, (rows, cols)).astype(np.float32)
    sigma_lon = rng.uniform(0.01, 0.1, (rows, cols)).astype(np.float32)
    shift = np.full((rows, cols), 1.0)
    tif = write_grid(tmp_path / f"accuracy-{unit}.tif", north, west, step, step,
                     {"longitude_offset_accuracy": (sigma_lon, unit, {}), "latitude_offset": (shift, "arc-second", {}),
                      "latitude_offset_accuracy": (sigma_lat, unit, {}), "longitude_offset": (shift, "arc-second", {})},
                     {"TYPE": "HORIZONTAL_OFFSET", "source_crs_epsg_code": 4314, "target_crs_epsg_code": 4258},
                     layout=dict(TILED="YES", BLOCKXSIZE=16, BLOCKYSIZE=16, INTERLEAVE="PIXEL", COMPRESS="LZW",
                                 PREDICTOR=3))
    # Inside, on a node, and on the southern and western edges. (The accuracy is taken where the
    # point's output maps back into the grid, which a point on the northern or eastern edge,
    # shifted north-east out of it, does not.)
    lat = np.array([50.1, 50.37, 50.5, 50.9, 50.0, 50.6])
    lon = np.array([5.1, 5.8, 5.5, 5.26, 5.9, 5.0])
    *_, ok, acc = datumshift.Datum("NTV2_USER").transform(lat, lon, 0.0, src="local-llh", dst="global-llh",
                                                          data_file=tif, accuracy=True)
    assert ok.all()
    blat = bilinear(sigma_lat.astype(np.float64), north, west, step, lat, lon)
    blon = bilinear(sigma_lon.astype(np.float64), north, west, step, lat, lon)
    if unit == "metre":
        want = np.hypot(blat, blon)
    else:
        m, p = radii(lat)
        want = np.hypot(np.radians(blat * ARCSEC) * m, np.radians(blon * ARCSEC) * p)
    np.testing.assert_allclose(acc, want, rtol=1e-9)
    # grid info: the bands' unit and range, as written.
    info = grid_info(tif)
    assert info["status"] == "DATUM_OK"
    name = {"arc-second": "arc-seconds", "metre": "metres"}[unit]
    for band, written in (("latitude", sigma_lat), ("longitude", sigma_lon)):
        stated = info["grids"][0]["accuracies"][band]
        assert (stated["unit"], stated["none"]) == (name, 0)
        assert np.float32(stated["min"]) == written.min() and np.float32(stated["max"]) == written.max()
