"""datumshift over Dask: the same transformation as ``Datum.transform``, block by block, on
Dask arrays or the columns of a Dask DataFrame, on whatever scheduler computes them (threads, or
the worker processes of a ``distributed`` cluster).

Every task carries the datum's set-up (see ``datumshift._setup``): a worker takes the client's
data folder if it has not loaded the library yet, repeats the client's user-table registration
and choice of local system, and checks that its data file has the client's SHA-256; a worker that
sees other data raises :class:`datumshift.DataMismatchError`.
"""

import numpy as np

from . import _setup
from ._errors import TransformError

_NAMES = {"global-llh": ("lat", "lon", "h"), "local-llh": ("lat", "lon", "h"),
          "global-xyz": ("x", "y", "z"), "local-xyz": ("x", "y", "z")}


def transform(name, a, b, c=None, *, src="global-llh", dst="local-llh", degrees=True, data_file=None,
              geoid=None, threads=1, errcheck=False, accuracy=False, accuracy_unit="file"):
    """Transform Dask arrays, or Dask DataFrame columns (Series), lazily.

    The keywords are those of :meth:`datumshift.Datum.transform` (kinds, degrees or radians,
    metres; ``data_file`` for a configurable NTv2 datum; ``geoid`` a GTX or GeoTIFF geoid grid, kept by each worker process once read; ``threads`` per task). ``a``, ``b``,
    ``c`` may mix Dask arrays, NumPy arrays and scalars, which broadcast; ``c=None`` is 0.
    ``accuracy=True`` (and ``accuracy_unit``) as there adds a fifth result, the accuracy in metres
    (a float64 Dask array, or a Series named ``accuracy``).

    Returns ``(a, b, c, ok)``: for arrays four Dask arrays (float64, ``ok`` bool) chunked as the
    input, for Series four Dask Series of one DataFrame (named ``lat, lon, h``, ``x, y, z`` or
    ``easting, northing, h`` after ``dst``, and ``ok``) with the input's index. Nothing is computed until asked for.
    ``errcheck=True`` makes the computation raise :class:`datumshift.TransformError` for the first
    failed point of a block (its index in the whole array, or its label in the DataFrame).
    """
    from . import _api
    src = _api._end(src, "src")
    dst = _api._end(dst, "dst")
    setup = _setup.capture(name, data_file)
    # An EPSG code is looked up and checked against the datum here, before a graph exists.
    from_kind, to_kind, _, projected_to = _api.Datum(setup.name)._ends(src, dst, data_file)
    names = ("easting", "northing", "h") if projected_to else _NAMES[_api.KINDS[to_kind]]
    if (from_kind < 2) != (to_kind < 2):
        # Refused here, before a graph exists, as Datum.transform refuses it.
        _api.Datum(setup.name)._refuse_guessed_sides(data_file)
    accuracy = _api._flag(accuracy, "accuracy")
    if accuracy_unit not in ("file", "metres"):
        raise ValueError(f'accuracy_unit must be "file" or "metres", not {accuracy_unit!r}')
    keywords = {"src": src, "dst": dst, "degrees": _api._flag(degrees, "degrees"), "geoid": geoid, "threads": int(threads),
                "errcheck": _api._flag(errcheck, "errcheck"), "accuracy": accuracy, "accuracy_unit": accuracy_unit}
    inputs = (a, b, 0.0 if c is None else c)
    for value, what in zip(inputs, ("a", "b", "c")):
        # Complex blocks would lose their imaginary parts in the cast to float64.
        if getattr(value, "dtype", None) is not None and np.dtype(value.dtype).kind == "c":
            raise TypeError(f"{what} holds complex numbers; coordinates are real")
    if any(_is_frame_part(v) for v in inputs):
        return _frame(setup, keywords, inputs, names)
    return _arrays(setup, keywords, inputs)


def check_workers(client, name, data_file=None):
    """Apply the datum's set-up on every worker of a ``distributed.Client`` now, as a task would,
    and return ``{worker address: {"file", "checksum", "status"}}``; raises
    :class:`datumshift.DataMismatchError` for the first worker that sees other data than this
    process. A quick look before a long run."""
    return client.run(_check, _setup.capture(name, data_file))


def _check(setup):
    datum = _setup.apply(setup)
    return {"file": setup.data_file or datum.data_file or None, "checksum": setup.checksum,
            "status": datum.status}


def _is_frame_part(value):
    try:
        import dask.dataframe as dd
    except ImportError:
        return False
    return isinstance(value, (dd.Series, dd.Index))


def _arrays(setup, keywords, inputs):
    import dask.array as da
    from dask.base import tokenize
    from . import _api
    arrays = [v if isinstance(v, da.Array) else da.asarray(np.asarray(_api._real(v, what), dtype=np.float64))
              for v, what in zip(inputs, ("a", "b", "c"))]
    arrays = da.broadcast_arrays(*(x.astype(np.float64) for x in arrays))
    # The finest chunking among the inputs, given to all.
    chunks = max((x.chunks for x in arrays), key=lambda ch: sum(len(c) for c in ch))
    arrays = [x.rechunk(chunks) for x in arrays]
    ndim = arrays[0].ndim
    # The keys name the whole computation: the set-up (with its file's checksum), the keywords
    # and the inputs, so that two transformations in one graph never share a key.
    name = "datumshift-transform-" + tokenize(setup, keywords, *arrays)
    parts = 5 if keywords["accuracy"] else 4
    stacked = da.map_blocks(_block, setup, keywords, *arrays, new_axis=0, chunks=((parts,),) + chunks,
                            dtype=np.float64, meta=np.empty((0,) * (ndim + 1), dtype=np.float64),
                            name=name)
    results = (stacked[0], stacked[1], stacked[2], stacked[3].astype(bool))
    return results + (stacked[4],) if parts == 5 else results


def _block(setup, keywords, a, b, c, block_info=None):
    datum = _setup.apply(setup)
    try:
        results = datum.transform(a, b, c, data_file=setup.data_file, **keywords)
    except TransformError as e:
        raise _placed(e, block_info) from None
    ra, rb, rc, ok = results[:4]
    return np.stack([ra, rb, rc, ok.astype(np.float64)] + list(results[4:]))


def _placed(error, block_info):
    # The block's failed point, by its index in the whole array.
    if not block_info or None not in block_info:
        return error
    location = block_info[None]["array-location"][1:]
    shape = tuple(block_info[None]["shape"][1:])
    position = tuple(start + i for (start, _), i in zip(location, error.position))
    index = int(np.ravel_multi_index(position, shape)) if shape else 0
    sentence = error.sentence.replace(f"point {error.index}", f"point {index} of the array", 1)
    return TransformError(error.status, sentence, error.code, index=index, position=position,
                          reason=error.reason, failed=error.failed)


def _frame(setup, keywords, inputs, names):
    import dask.dataframe as dd
    import pandas as pd
    columns = {names[0]: pd.Series(dtype="float64"), names[1]: pd.Series(dtype="float64"),
               names[2]: pd.Series(dtype="float64"), "ok": pd.Series(dtype="bool")}
    if keywords["accuracy"]:
        columns["accuracy"] = pd.Series(dtype="float64")
    frame = dd.map_partitions(_partition, setup, keywords, names, *inputs, meta=pd.DataFrame(columns),
                              token="datumshift-transform")
    results = (frame[names[0]], frame[names[1]], frame[names[2]], frame["ok"])
    return results + (frame["accuracy"],) if keywords["accuracy"] else results


def _partition(setup, keywords, names, a, b, c):
    import pandas as pd
    index = next(v.index for v in (a, b, c) if isinstance(v, (pd.Series, pd.Index)))
    values = [v.to_numpy(dtype=np.float64) if isinstance(v, (pd.Series, pd.Index)) else v for v in (a, b, c)]
    datum = _setup.apply(setup)
    try:
        results = datum.transform(*values, data_file=setup.data_file, **keywords)
    except TransformError as e:
        label = index[e.index]
        sentence = e.sentence.replace(f"point {e.index}", f"the point labelled {label!r}", 1)
        raise TransformError(e.status, sentence, e.code, index=label, position=e.position,
                             reason=e.reason, failed=e.failed) from None
    columns = {names[0]: results[0], names[1]: results[1], names[2]: results[2], "ok": results[3]}
    if len(results) == 5:
        columns["accuracy"] = results[4]
    return pd.DataFrame(columns, index=index)
