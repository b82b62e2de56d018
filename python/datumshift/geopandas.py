"""GeoPandas support: every coordinate of a GeoSeries or GeoDataFrame through one batch call.

    import datumshift.geopandas
    rd = datumshift.geopandas.transform(gdf, "Amersfoort2008", "global-llh", "local-llh")

Geometries hold x = longitude, y = latitude for geographic ends (``*-llh``, a geographic
``EPSG:NNNN``), as GIS files do, x = easting, y = northing for projected CRSs, and x, y, z = X, Y, Z
for the Cartesian kinds. A geometry with Z passes it as the height and gets
the result's third value back; a 2-D geometry is transformed at height 0 and stays 2-D.
"""

import numpy as np
import shapely.geometry as sg

from . import _api

__all__ = ["transform"]


def _sequences(geom, out):
    """Appends the coordinate arrays of `geom` (n x 2 or n x 3) to `out`, in the order _rebuild
    takes them back."""
    if geom is None or geom.is_empty:
        return
    kind = geom.geom_type
    if kind in ("Point", "LineString", "LinearRing"):
        out.append(np.asarray(geom.coords, dtype=np.float64))
    elif kind == "Polygon":
        out.append(np.asarray(geom.exterior.coords, dtype=np.float64))
        for ring in geom.interiors:
            out.append(np.asarray(ring.coords, dtype=np.float64))
    elif kind in ("MultiPoint", "MultiLineString", "MultiPolygon", "GeometryCollection"):
        for part in geom.geoms:
            _sequences(part, out)
    else:
        raise TypeError(f"cannot transform a geometry of type {kind}")


def _rebuild(geom, take):
    """`geom` with its coordinates replaced by the next arrays `take()` gives."""
    if geom is None or geom.is_empty:
        return geom
    kind = geom.geom_type
    if kind == "Point":
        return sg.Point(take()[0])
    if kind == "LineString":
        return sg.LineString(take())
    if kind == "LinearRing":
        return sg.LinearRing(take())
    if kind == "Polygon":
        shell = take()
        holes = [take() for _ in geom.interiors]
        return sg.Polygon(shell, holes)
    if kind == "MultiPoint":
        return sg.MultiPoint([_rebuild(p, take) for p in geom.geoms])
    if kind == "MultiLineString":
        return sg.MultiLineString([_rebuild(p, take) for p in geom.geoms])
    if kind == "MultiPolygon":
        return sg.MultiPolygon([_rebuild(p, take) for p in geom.geoms])
    return sg.GeometryCollection([_rebuild(p, take) for p in geom.geoms])


def _result_crs(datum, dst):
    """The CRS of the result: the EPSG code `dst` names, or for "local-llh" the datum's local
    geographic CRS; None otherwise."""
    if dst.upper().startswith("EPSG:"):
        return dst.upper()
    if dst.lower() == "local-llh" and datum.epsg is not None:
        return f"EPSG:{datum.epsg}"
    return None


def transform(data, datum, src, dst, *, errcheck=True, crs=None, **keywords):
    """A copy of the GeoSeries or GeoDataFrame `data` with every coordinate of every geometry
    transformed by `datum` (a :class:`datumshift.Datum` or its name) from the kind `src` to the
    kind `dst` (as :meth:`datumshift.Datum.transform` takes them).

    Points, lines, polygons with their holes, multi-part geometries and collections are
    transformed together in one call of :meth:`~datumshift.Datum.transform`; empty and missing
    geometries stay as they are, and so do the other columns and the index. ``keywords``
    (``data_file``, ``threads``, ``degrees``...) go to that call.

    ``errcheck=True`` (the default) raises :class:`datumshift.TransformError` when a point
    fails; with ``errcheck=False`` its coordinates become NaN and the rest is kept.

    The result's CRS: ``crs`` when given; else the code of ``dst`` when it is ``"EPSG:NNNN"``;
    else, for ``"local-llh"``, the datum's local geographic CRS (``Datum.epsg``); else none. The
    global frame is GRS 1980 as used for WGS84/ETRS89, which is no single EPSG CRS (ETRS89,
    NZGD2000, GDA2020... by datum), so ``"global-llh"`` results get no CRS unless ``crs`` names
    one.
    """
    import geopandas

    if "out" in keywords:
        raise TypeError("out= is not taken: the results become new geometries")
    if isinstance(data, geopandas.GeoDataFrame):
        series = data.geometry
    elif isinstance(data, geopandas.GeoSeries):
        series = data
    else:
        raise TypeError(f"expected a GeoSeries or a GeoDataFrame, not {type(data).__name__}")
    datum = datum if isinstance(datum, _api.Datum) else _api.Datum(datum)
    if not isinstance(src, str) or not isinstance(dst, str):
        raise TypeError("src and dst are str, e.g. 'global-llh' or 'EPSG:4289'")

    geoms = list(series.array)
    sequences = []
    for geom in geoms:
        _sequences(geom, sequences)
    sizes = [len(s) for s in sequences]
    has_z = [s.shape[1] > 2 if s.ndim == 2 else False for s in sequences]
    total = sum(sizes)
    x = np.empty(total)
    y = np.empty(total)
    z = np.zeros(total)
    at = 0
    for seq, n, zed in zip(sequences, sizes, has_z):
        if n:
            x[at:at + n] = seq[:, 0]
            y[at:at + n] = seq[:, 1]
            if zed:
                z[at:at + n] = seq[:, 2]
        at += n

    # Which ends are longitude, latitude (x, y): the geographic ones, not projected or Cartesian.
    from_kind, to_kind, projected_from, projected_to = datum._ends(src, dst, keywords.get("data_file"))
    geodetic_in = from_kind % 2 == 1 and not projected_from
    geodetic_out = to_kind % 2 == 1 and not projected_to
    a, b = (y, x) if geodetic_in else (x, y)
    ra, rb, rc, _ = datum.transform(a, b, z, src=src, dst=dst, errcheck=errcheck, **keywords)
    rx, ry = (rb, ra) if geodetic_out else (ra, rb)

    pieces = []
    at = 0
    for n, zed in zip(sizes, has_z):
        columns = (rx[at:at + n], ry[at:at + n], rc[at:at + n]) if zed else (rx[at:at + n], ry[at:at + n])
        pieces.append(np.column_stack(columns))
        at += n
    it = iter(pieces)
    rebuilt = [_rebuild(g, lambda: next(it)) for g in geoms]

    result_crs = crs if crs is not None else _result_crs(datum, dst)
    out = geopandas.GeoSeries(rebuilt, index=series.index, name=series.name, crs=result_crs)
    if isinstance(data, geopandas.GeoDataFrame):
        frame = data.copy()
        frame[data.geometry.name] = out
        # Assigning keeps the frame's former CRS where the new column has none.
        frame.crs = result_crs
        return frame
    return out
