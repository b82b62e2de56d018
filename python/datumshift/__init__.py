"""datumshift: transform coordinates between the global frame (GRS 1980) and local datums.

    >>> import datumshift
    >>> d = datumshift.Datum("Amersfoort2008")
    >>> lat, lon, h, ok = d.transform(52.1552, 5.3872, 43.0)   # global-llh -> local-llh, degrees

``Datum(name)`` finds a registered datum (any letter case), ``datums()`` lists them all,
``register_user_table(name, path)`` adds an NTv2 table, and ``datumshift.dask.transform`` runs the
same transformation over Dask arrays or DataFrame columns.

The compiled library loads on first use of any of these, and its datums read their data files
then: from ``$DATUMSHIFT_BASE_DIR/datums`` when that variable is set, else from the plugin's data
folder (``<libdir>/datums`` once installed, ``build/datums`` in a build tree). Set the variable
before that first use: ``base_folder()`` tells the folder in use, and warns once when the
variable changed later (the change is ignored).
"""

from ._errors import DataMismatchError, DatumshiftError, TransformError, UnknownDatumError

KINDS = ("global-xyz", "global-llh", "local-xyz", "local-llh")

_PUBLIC = ("Datum", "datums", "register_user_table", "base_folder")

__all__ = list(_PUBLIC) + ["KINDS", "DatumshiftError", "UnknownDatumError", "TransformError",
                           "DataMismatchError", "loaded"]


def loaded():
    """True once the compiled library (and with it the catalogue of datums) is loaded."""
    import sys
    return __name__ + "._api" in sys.modules


def __getattr__(name):
    # The compiled library loads here, on first use, so that a process (a Dask worker) can name
    # its data folder before the datums read their files.
    if name in _PUBLIC:
        from . import _api
        value = getattr(_api, name)
        globals()[name] = value
        return value
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__():
    return sorted(set(globals()) | set(_PUBLIC))
