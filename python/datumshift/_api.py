"""The Python face of the compiled library: datums, their queries and array transformations."""

import difflib
import itertools
import os
import re
import threading
import warnings

import numpy as np

# The data folder is fixed when the compiled library loads, on the next line: what the variable
# said then is what a later change is compared with.
_BASE_DIR_AT_LOAD = os.environ.get("DATUMSHIFT_BASE_DIR") or None
from . import _datumshift as _ext  # noqa: E402
from . import _setup  # noqa: E402
from ._errors import DatumshiftError, TransformError, UnknownDatumError  # noqa: E402
from ._setup import fold as _fold  # noqa: E402

KINDS = tuple(_ext.KINDS)
_FAIL = 0x80004005  # DATUM_E_FAIL
_KIND_INDEX = {kind: i for i, kind in enumerate(KINDS)}

# What this process changed in the table of datums, so that a Dask task can carry it to its
# workers: user tables registered here (folded name -> (name, path)) and the local systems chosen
# (folded name -> system).
_state_lock = threading.Lock()
_registrations = {}
_local_systems = {}
# The datums (folded names) whose synthetic sample has been warned about in this process.
_samples_warned = set()

# The datums read their files as the library loaded, just now: what they read is noted, so that a
# file replaced later is known not to be the one in use (see _setup).
_setup.note_library_loaded(
    (name, os.fsdecode(handle.data_file)) for name, handle in ((n, _ext.find(n)) for n in _ext.names())
    if handle is not None and handle.data_file)


def _kind(value, what):
    if not isinstance(value, str) or _fold(value) not in _KIND_INDEX:
        raise ValueError(f"{what} must be one of {', '.join(KINDS)}, not {value!r}")
    return _KIND_INDEX[_fold(value)]


def _end(value, what):
    """`value` as the library names an end: a kind (any letter case) or "EPSG:NNNN"."""
    if isinstance(value, str) and _fold(value) in _KIND_INDEX:
        return KINDS[_KIND_INDEX[_fold(value)]]
    if isinstance(value, str) and re.fullmatch(r"[Ee][Pp][Ss][Gg]:[0-9]{1,9}", value) and int(value[5:]) > 0:
        return "EPSG:" + str(int(value[5:]))
    raise ValueError(f"{what} must be one of {', '.join(KINDS)} or an EPSG code (\"EPSG:28992\"), not {value!r}")


def _name(value, what, errors="strict"):
    """`value` as a name the library can take: a str without NUL that UTF-8 can encode (with
    `errors="surrogateescape"`, also the bytes of a grid's name that are not UTF-8, as _text
    decodes them). The C functions read names up to their first NUL: "DHDN90\\0x" would reach
    them as "DHDN90"."""
    if not isinstance(value, str):
        raise TypeError(f"{what} is a str, not {type(value).__name__}")
    if "\0" in value:
        raise ValueError(f"{what} {value!r} holds a NUL character")
    try:
        value.encode("utf-8", errors)
    except UnicodeEncodeError:
        raise ValueError(f"{what} {value!r} cannot be written in UTF-8") from None
    return value


def _text(raw):
    # Text from a data file (a grid's system names), which need not be UTF-8: its other bytes
    # become lone surrogates, and encoding with surrogateescape gives them back.
    return raw.decode("utf-8", "surrogateescape")


def _path_bytes(path, what="a data file's path"):
    """A path (str, bytes or os.PathLike) as the file system's bytes, as os.fsencode gives them; a
    NUL, which would cut the path short in the library, is refused."""
    if path is None:
        return None
    try:
        raw = os.fsencode(path)
    except TypeError:
        raise TypeError(f"{what} is a str, bytes or os.PathLike, not {type(path).__name__}") from None
    if b"\0" in raw:
        raise ValueError(f"{what} {os.fsdecode(raw)!r} holds a NUL character")
    return raw


def _flag(value, what):
    # A truthy string ("no") or number would be taken as True without a word.
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{what} is True or False, not {value!r}")
    return bool(value)


def _real(value, what):
    """`value` as an array for a coordinate; complex numbers are refused (their imaginary parts
    would be dropped without a word). Masked arrays stay masked."""
    array = np.asanyarray(value)
    if array.dtype.kind == "c":
        raise TypeError(f"{what} holds complex numbers; coordinates are real")
    return array


_base_change_warned = False


def _warn_if_base_changed():
    """Warns once per process when DATUMSHIFT_BASE_DIR no longer says what it said when the
    library loaded: the datums keep the folder they loaded from."""
    global _base_change_warned
    if _base_change_warned or (os.environ.get("DATUMSHIFT_BASE_DIR") or None) == _BASE_DIR_AT_LOAD:
        return
    with _state_lock:
        if _base_change_warned:
            return
        _base_change_warned = True
    now = os.environ.get("DATUMSHIFT_BASE_DIR") or "unset"
    warnings.warn(
        f"DATUMSHIFT_BASE_DIR changed to {now!r} after datumshift loaded its datums from"
        f" {_ext.base_folder()!r}; the change is ignored in this process (set the variable before"
        " the first use of datumshift, or start a new process)", RuntimeWarning, stacklevel=3)


def base_folder():
    """The folder whose ``datums/`` subfolder holds the data files this process uses: the one
    the library took when it loaded ($DATUMSHIFT_BASE_DIR then, else the folder recorded when the
    package was built or installed, the plugin's: ``<libdir>`` once installed). A later change of
    the variable is ignored, with a warning the first time."""
    _warn_if_base_changed()
    return _ext.base_folder()


def _unknown(name):
    names = _ext.names()
    folded = {_fold(n): n for n in names}
    close = difflib.get_close_matches(_fold(name), list(folded), n=3, cutoff=0.6)
    hint = ""
    if close:
        hint = " (did you mean " + ", ".join(f'"{folded[c]}"' for c in close) + "?)"
    code = 0x80040617
    return UnknownDatumError(_ext.status_name(code), f'unknown datum "{name}"{hint}', code)


class Datum:
    """A registered datum, found by name in any letter case.

    Raises :class:`UnknownDatumError` (status ``DATUM_E_UNKNOWN_DATUM``) for a name that is not
    registered. A datum whose data file is missing or refused is found all the same: ``status``,
    ``usable`` and ``reason`` say what is wrong, and its points fail.
    """

    __slots__ = ("_handle",)

    def __init__(self, name):
        if isinstance(name, Datum):
            self._handle = name._handle
            return
        if not isinstance(name, str):
            raise TypeError(f"a datum name is a str, not {type(name).__name__}")
        _warn_if_base_changed()
        handle = _ext.find(_name(name, "a datum name"))
        if handle is None:
            raise _unknown(name)
        self._handle = handle

    # -- what the datum is ------------------------------------------------------------------
    @property
    def name(self):
        """The registered name."""
        return self._handle.name

    @property
    def status(self):
        """The status name now, e.g. ``"DATUM_OK"`` or ``"DATUM_E_DATA_MISSING"``."""
        return self._handle.status

    @property
    def status_code(self):
        """The status as its unsigned 32-bit value (``0x80040616`` ...)."""
        return self._handle.status_code

    @property
    def usable(self):
        """True for the statuses ``DATUM_OK`` and ``DATUM_W_NO_GLOBAL_FRAME``."""
        return self._handle.usable

    @property
    def reason(self):
        """Why the datum has its status (which file, record or value was refused); "" when
        nothing more is known."""
        return os.fsdecode(self._handle.reason)

    @property
    def is_sample(self):
        """True when the datum's data file is marked as a synthetic sample: made-up numbers that
        say nothing about real coordinates (the status stays ``DATUM_OK``; ``reason`` says so,
        and the first transformation of such a datum in a process gives a ``UserWarning``)."""
        return self._handle.is_sample

    def _warn_if_sample(self):
        warning = self._handle.sample_warning
        if not warning:
            return
        key = _fold(self.name)
        with _state_lock:
            if key in _samples_warned:
                return
            _samples_warned.add(key)
        warnings.warn(warning, UserWarning, stacklevel=3)

    @property
    def data_file(self):
        """The full path of the file the datum reads now; "" when it reads none. A path that is
        not UTF-8 is decoded as ``os.fsdecode`` does (``os.fsencode`` gives its bytes back)."""
        return os.fsdecode(self._handle.data_file)

    @property
    def family(self):
        """The family of the datum, in words."""
        return self._handle.family

    @property
    def link(self):
        """How the datum links global and local geodetic coordinates:
        ``"through-local-cartesian"`` (most) or ``"from-global-cartesian"``."""
        return self._handle.link

    # -- what the field calls it (EPSG) -------------------------------------------------------
    def _identity(self):
        return self._handle.identity or (0, [], None, "", "", "", 4258)

    @property
    def epsg(self):
        """The EPSG code of the datum's local geographic 2D CRS (4289 for Amersfoort2008); None
        where EPSG has none for it or it depends on the grid (NTV2_USER, user tables)."""
        return self._identity()[0] or None

    @property
    def global_epsg(self):
        """The EPSG code of the geographic 2D CRS the datum's global side stands for: the target of
        its transformations (4269 NAD83 for NAD27, 4167 NZGD2000 for NZGD49, 7844 GDA2020 for the
        GDA94 grids); 4258 ETRS89 where that is the global side or nothing says otherwise, and
        then WGS 84 serves as well. EPSG ends (``src``, ``dst``) on the global side are CRSs on its
        datum."""
        return self._identity()[6]

    @property
    def transformations(self):
        """The EPSG codes of the transformations the datum corresponds to (a tuple, maybe empty)."""
        return tuple(self._identity()[1])

    @property
    def area(self):
        """The area of use as EPSG gives it, ``(south, north, west, east)`` in degrees (west >
        east across the antimeridian); None when not known. Points outside it are transformed
        where the datum allows, with one ``UserWarning`` per ``transform`` call that counts them."""
        return self._identity()[2]

    @property
    def accuracy(self):
        """The accuracy EPSG records for the datum's transformation ("0.5 m"); None when none."""
        return self._identity()[3] or None

    @property
    def country(self):
        """The country or region the datum is used in; None when not known."""
        return self._identity()[4] or None

    @property
    def publisher(self):
        """Who publishes the datum's parameters or grid; None when not known."""
        return self._identity()[5] or None

    def _warn_if_outside(self, lat, lon, ok, degrees):
        """One UserWarning that counts the points (latitude, longitude arrays; `ok` None or the
        points to count) outside the area of use."""
        area = self.area
        if area is None or lat.size == 0:
            return
        south, north, west, east = area
        width = east - west if east >= west else east - west + 360.0
        outside = 0
        # In chunks, so that the check needs little memory however many points there are.
        step = 1 << 11
        with np.errstate(invalid="ignore"):
            for start in range(0, lat.size, step):
                la, lo = lat[start:start + step], lon[start:start + step]
                if not degrees:
                    la, lo = np.degrees(la), np.degrees(lo)
                counted = np.isfinite(la) & np.isfinite(lo)
                if ok is not None:
                    counted &= ok[start:start + step]
                inside = (la >= south) & (la <= north) & (np.mod(lo - west, 360.0) <= width)
                outside += int(np.count_nonzero(counted & ~inside))
        if outside:
            warnings.warn(
                f'{outside} of {lat.size} points lie outside the area of use of datum "{self.name}"'
                f" ({self.country or 'area'}: south {south}, north {north}, west {west}, east {east});"
                " they are transformed where the datum allows", UserWarning, stacklevel=3)

    def _names(self):
        names = self._handle.names()
        return tuple(_text(n) for n in names) if names is not None else (None, None, None)

    @property
    def source_system(self):
        """The name of the datum's source system (for an NTv2 datum, as its grid names it);
        None after a failure status."""
        return self._names()[0]

    @property
    def target_system(self):
        """The name of the datum's target system; None after a failure status."""
        return self._names()[1]

    @property
    def local_system(self):
        """The name of the system that is local; "" when no side is the global frame, None
        after a failure status."""
        return self._names()[2]

    @property
    def ellipsoids(self):
        """The ellipsoids: ``"source"`` and ``"target"`` as ``(a, second)`` for an NTv2 grid
        (the second value as the file gives it, the semi-minor axis), and ``"used"``, a list of
        ``(role, a, inverse_flattening)`` the datum computes on (role ``"local"``: directions 2
        and 3; ``"height"``: the height path)."""
        grid = self._handle.grid_ellipsoids()
        result = {"source": None, "target": None}
        if grid is not None:
            result["source"], result["target"] = grid
        result["used"] = [tuple(e) for e in self._handle.ellipsoids_used()]
        return result

    def __repr__(self):
        file = self.data_file or "-"
        return f"<datumshift.Datum {self.name!r} {self.status} data file {file}>"

    def __eq__(self, other):
        return isinstance(other, Datum) and self.name == other.name

    def __hash__(self):
        return hash(self.name)

    def __reduce__(self):
        # By name: another process finds its own datum of that name.
        return (Datum, (self.name,))

    # -- changes ----------------------------------------------------------------------------
    def set_local_system(self, name):
        """Choose which of a configurable or user NTv2 table's two systems is local, by its name
        in the grid (in any letter case). Loading another file settles the sides again, so call
        this after the file is set (a ``transform`` refused for want of this choice leaves the
        datum holding its file). Other datums change nothing.

        Raises :class:`DatumshiftError` when the grid holds no system of that name.
        """
        system = _name(str(name), "a system name", "surrogateescape")
        if not self._handle.set_local_system(system.encode("utf-8", "surrogateescape")):
            source, target, _ = self._names()
            raise DatumshiftError(
                self.status,
                f'datum "{self.name}" has no system "{name}" to make local'
                f" (its grid names {source!r} and {target!r})",
                self.status_code)
        # A choice holds for the file it was made for: another file settles the sides again.
        with _state_lock:
            _local_systems[_fold(self.name)] = (str(name), _same_file_key(self.data_file))

    def _refuse_guessed_sides(self, data_file):
        """Hands `data_file` to the datum and raises DatumshiftError when its grid names no
        global frame and nobody chose its local system: the library's rule would guess the
        sides, and a wrong guess moves points the wrong way."""
        guessed = self._handle.guessed_sides(_path_bytes(data_file) if data_file else None)
        if guessed is None:
            return
        source, target = guessed
        raise DatumshiftError(
            self.status,
            f'the grid of datum "{self.name}" ({self.data_file}) leads from "{source}" to "{target}" and names'
            f" neither ETRS89, so which of them is local is not known: choose with"
            f" set_local_system({source!r}) or set_local_system({target!r}) (the datum now holds this grid);"
            " nothing was transformed",
            self.status_code)

    def _ends(self, src, dst, data_file):
        """The kinds the chain runs between and whether each end is projected, as the library
        plans them; a user or configurable table's EPSG ends are those of `data_file` when one is
        given (the file the call hands it). ValueError for a refused end, unless the file's sides
        were never chosen: that refusal, which says how to choose, comes first."""
        try:
            return self._handle.ends(src, dst, _path_bytes(data_file) if data_file else None)
        except ValueError:
            if data_file:
                self._refuse_guessed_sides(data_file)
            raise

    # -- points -----------------------------------------------------------------------------
    def transform(self, a, b, c=None, *, src="global-llh", dst="local-llh", degrees=True,
                  data_file=None, geoid=None, threads=1, errcheck=False, out=None, accuracy=False,
                  accuracy_unit="file"):
        """Transform points from the kind ``src`` to the kind ``dst``.

        Kinds (as ``datumshift transform --from/--to`` names them, any letter case):

        - ``"global-llh"``: latitude, longitude, ellipsoidal height on GRS 1980
        - ``"global-xyz"``: Cartesian X, Y, Z of the global frame (metres)
        - ``"local-llh"``: latitude, longitude, height on the datum's ellipsoid
        - ``"local-xyz"``: the datum's Cartesian X, Y, Z (metres)
        - ``"EPSG:NNNN"``: a geographic or geocentric CRS of the datum's local side or of its
          global side (the datum of ``global_epsg``: NAD83 for NAD27, NZGD2000 for NZGD49...;
          ETRS89 or WGS 84 where that is ETRS89), one of the kinds above; or a projected CRS based on one
          of those, whose ``a, b`` are easting, northing (whatever axis order it declares) and
          ``c`` the height, passed through. PROJ does the map projection; a CRS on another datum
          raises ValueError naming both.

        ``a, b, c`` are latitude, longitude, height (or X, Y, Z): real numbers or array-likes of
        one shape, scalars broadcast; ``c=None`` is 0 (complex numbers raise TypeError). Angles
        are degrees (``degrees=False``: radians), heights and X, Y, Z metres. Masked arrays
        (``numpy.ma``) are honoured as NumPy's functions honour them: a point that any input
        masks is not transformed, and the four results are masked arrays, masked there.

        ``data_file``: the grid file for a configurable NTv2 datum (DHDN90, NAD27(CSRS), ...,
        NTV2_USER and user tables); None or "" keeps the file the datum holds; other datums
        ignore it. ``geoid``: a geoid grid, GTX (such as proj-data's ``egm96_15.gtx``) or GeoTIFF
        (TYPE=VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL), told apart by content: heights at the
        global geodetic end (``"global-llh"``, an EPSG geographic CRS of the global side, or a
        projected CRS on one such as ``"EPSG:25832"``) are then heights H above that geoid,
        h = H + N on input and H = h - N on output, N interpolated bilinearly (at a projected
        end's base latitude and longitude); the grid is kept for later calls until its file
        changes (size or modification time); a point outside the grid or next to a node without data fails,
        and ValueError is raised for a damaged file or a call with no such end. ``threads``: the points are split over that many threads (0: one per processor
        this process may run on, after its CPU affinity and cgroup quota),
        with the same results as one thread; the GIL is released meanwhile.

        ``accuracy=True`` adds a fifth result: a new float64 array of the input's shape holding,
        for each transformed point, the accuracy in metres on the ground that the datum's grid
        states for its shift (the NTv2 nodes' accuracy fields or a GeoTIFF grid's accuracy bands,
        interpolated bilinearly over the cell the shift used and turned into metres on the grid's
        source ellipsoid, combined as the horizontal root-sum-square of the latitude and
        longitude figures); NaN for a failed point, where the grid states none (nodes of 0 or
        -1), and for datums without such a grid or a call that stays on one side.
        ``accuracy_unit``: ``"file"`` (the unit the file declares: arc-seconds for NTv2, a GeoTIFF
        band's UNITTYPE) or ``"metres"`` (the stored numbers taken as metres, for files known to
        store metres in angular fields).

        Returns ``(a, b, c, ok)``: three new float64 arrays of the input's shape and a bool
        array, True where the point was transformed. A failed point (outside the grid, a datum
        without usable data, a latitude beyond 90°, a value that is not finite) gets NaN and
        ``ok`` False; with ``errcheck=True`` a :class:`TransformError` names the first failed
        index and why. Points outside the datum's ``area`` (at the geodetic end of a call between
        the global and the local side) are transformed where the datum allows, with one
        ``UserWarning`` per call that counts them. ``out=(a, b, c, ok)`` writes into those C-contiguous arrays (float64 and
        bool, of the input's shape, sharing no memory with one another) instead and returns
        them; an output may be its input itself (``out=(a, b, c, ok)`` with the inputs ``a, b,
        c``), transformed in place without a copy, while an input that shares memory with
        another output is copied first.
        """
        src = _end(src, "src")
        dst = _end(dst, "dst")
        # An EPSG code is looked up and checked against the datum before any point is read.
        from_kind, to_kind, projected_from, projected_to = self._ends(src, dst, data_file)
        if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 0:
            raise ValueError(f"threads must be a whole number, 0 or more, not {threads!r}")
        # 0: one per processor the process may run on (its CPU affinity and cgroup quota), not
        # per processor of the machine.
        threads = int(threads) or _ext.usable_processors()
        degrees = _flag(degrees, "degrees")
        errcheck = _flag(errcheck, "errcheck")
        file = _path_bytes(data_file) if data_file else None
        geoid_file = _path_bytes(geoid) if geoid else None
        accuracy = _flag(accuracy, "accuracy")
        if accuracy_unit not in ("file", "metres"):
            raise ValueError(f'accuracy_unit must be "file" or "metres", not {accuracy_unit!r}')
        values = [_real(v, what) for v, what in zip((a, b, 0.0 if c is None else c), ("a", "b", "c"))]
        # Between the global and the local side a grid's sides must be known, not guessed.
        if (from_kind < 2) != (to_kind < 2):
            self._refuse_guessed_sides(data_file)
        mask = None
        if any(isinstance(v, np.ma.MaskedArray) for v in values):
            if out is not None:
                raise ValueError("out= takes no masked inputs: the results of masked points would"
                                 " have nowhere to be masked")
            masks = np.broadcast_arrays(*(np.ma.getmaskarray(v) for v in values))
            mask = masks[0] | masks[1] | masks[2]
            values = [np.ma.getdata(v) for v in values]
        inputs = np.broadcast_arrays(*(np.asarray(v, dtype=np.float64) for v in values))
        shape = inputs[0].shape
        if mask is not None:
            # Only the points no input masks are transformed.
            ra, rb, rc = (np.array(v[~mask], dtype=np.float64, order="C") for v in inputs)
            rok = np.empty(ra.shape, dtype=bool)
        elif out is None:
            ra, rb, rc = (np.array(v, dtype=np.float64, order="C", copy=True) for v in inputs)
            rok = np.empty(shape, dtype=bool)
        else:
            ra, rb, rc, rok = _filled_out(out, shape, inputs)
        self._warn_if_sample()
        # Points outside the area of use, counted at the latitude/longitude end (the input when it
        # is one) of a call that goes between the global and the local side.
        crosses = (from_kind < 2) != (to_kind < 2)
        geodetic_in = from_kind % 2 == 1 and not projected_from
        geodetic_out = to_kind % 2 == 1 and not projected_to
        if crosses and geodetic_in:
            self._warn_if_outside(ra.reshape(-1), rb.reshape(-1), None, degrees)
        racc = np.empty(ra.shape, dtype=np.float64) if accuracy else None
        failed, first, reason = self._handle.run(
            ra.reshape(-1), rb.reshape(-1), rc.reshape(-1), rok.reshape(-1), src, dst,
            degrees, file, geoid_file, threads, errcheck,
            None if racc is None else racc.reshape(-1), accuracy_unit == "metres")
        if crosses and not geodetic_in and geodetic_out:
            self._warn_if_outside(ra.reshape(-1), rb.reshape(-1), rok.reshape(-1), degrees)
        reason = os.fsdecode(reason)
        if errcheck and failed:
            if mask is not None:
                first = int(np.flatnonzero(~mask)[first])
            position = tuple(int(i) for i in np.unravel_index(first, shape)) if shape else ()
            where = f"point {first}" + (f" (index {position})" if len(shape) > 1 else "")
            # A usable datum whose point failed did not succeed: the error's status is the
            # library's failure status, never the datum's DATUM_OK; an unusable datum's own status
            # says why every point fails.
            status, code = self.status, self.status_code
            if self.usable:
                code = _FAIL
                status = _ext.status_name(code)
            raise TransformError(
                status,
                f'{failed} of {ra.size} points failed for datum "{self.name}"; {where}: {reason}',
                code, index=int(first), position=position, reason=reason,
                failed=int(failed))
        results = (ra, rb, rc, rok) if racc is None else (ra, rb, rc, rok, racc)
        if mask is not None:
            return _masked_results(results, mask)
        return results


def _masked_results(results, mask):
    # The transformed points back in their places; a masked point is masked in every result, with
    # NaN (False in ok) beneath.
    arrays = []
    for part, fill in zip(results, (np.nan, np.nan, np.nan, False, np.nan)):
        full = np.full(mask.shape, fill, dtype=part.dtype)
        full[~mask] = part
        arrays.append(np.ma.MaskedArray(full, mask=mask.copy()))
    return tuple(arrays)


def _checked_out(out, shape):
    if not isinstance(out, (tuple, list)) or len(out) != 4:
        raise TypeError("out must be a tuple of four arrays (a, b, c, ok)")
    for i, (array, dtype) in enumerate(zip(out, (np.float64, np.float64, np.float64, np.bool_))):
        if (not isinstance(array, np.ndarray) or isinstance(array, np.ma.MaskedArray)
                or array.dtype != dtype or array.shape != shape
                or not array.flags.c_contiguous or not array.flags.writeable):
            raise ValueError(f"out[{i}] must be a writable C-contiguous {np.dtype(dtype).name} array"
                             f" of shape {shape}")
    # The results are written point by point into all four at once: arrays that share memory
    # would overwrite each other's values. (They are C-contiguous, so overlapping bounds mean
    # shared bytes.)
    for i, j in itertools.combinations(range(4), 2):
        if np.may_share_memory(out[i], out[j]):
            raise ValueError(f"out[{i}] and out[{j}] share memory; give four separate arrays")
    return tuple(out)


def _same_elements(x, y):
    # The same memory, element for element.
    return (x.dtype == y.dtype and x.shape == y.shape and x.strides == y.strides
            and x.__array_interface__["data"][0] == y.__array_interface__["data"][0])


def _filled_out(out, shape, inputs):
    """The four arrays of out=, the three coordinates filled with the inputs. An output that is
    its own input element for element is left as it is: each point's three values are read
    before its results are written in their place. An input that shares memory with any other
    output is copied first, so that filling the outputs cannot change it before it is read."""
    outputs = _checked_out(out, shape)
    inputs = [np.array(v) if any(np.may_share_memory(o, v) and not (j == k and _same_elements(o, v))
                                 for j, o in enumerate(outputs[:3])) else v
              for k, v in enumerate(inputs)]
    for target, value in zip(outputs[:3], inputs):
        if not _same_elements(target, value):
            np.copyto(target, value)
    return outputs


def datums():
    """Every registered datum, in the order the library holds them, as :class:`Datum` objects
    (``name``, ``status``, ``status_code``, ``usable``, ``data_file``, ...)."""
    return [Datum(name) for name in _ext.names()]


def register_user_table(name, path):
    """Register (or re-point) a user NTv2 table under ``name`` (matched in any letter case) and
    hand it the grid file ``path``; returns its :class:`Datum`.

    Raises :class:`DatumshiftError` with the status and why when the grid cannot be used
    (``DATUM_W_NO_GLOBAL_FRAME`` counts as success: choose the local side with
    ``set_local_system``). Runs alone: transformations in other threads wait for it.
    """
    if not isinstance(name, str) or not name:
        raise ValueError("a user table needs a name")
    _name(name, "a user table's name")
    raw = os.path.abspath(_path_bytes(path, "a grid file's path"))
    path = os.fsdecode(raw)
    try:
        before = _setup.identity(path)
    except DatumshiftError:
        before = None  # not a regular file: the library refuses it as missing
    done = _ext.register_user_table(name, raw)
    handle = _ext.find(name)
    if handle is None:
        code = 0x80004005
        raise DatumshiftError(_ext.status_name(code), f'user table "{name}" could not be registered', code)
    datum = Datum.__new__(Datum)
    datum._handle = handle
    _setup.note_loaded(datum.name, path, before)
    if not done:
        why = datum.reason or "the grid file cannot be used"
        raise DatumshiftError(datum.status, f'user table "{name}" with {path}: {why}', datum.status_code)
    with _state_lock:
        _registrations[_fold(datum.name)] = (datum.name, path)
        _local_systems.pop(_fold(datum.name), None)
    return datum


def _same_file_key(path):
    # Paths compared as absolute ones: the library keeps a file's path as it was given.
    return os.path.abspath(path) if path else ""


def _recorded_setup(name, file=None):
    """What this process did to the datum `name` that a worker process must repeat: the user
    table registration (name, path) or None, and the local system chosen or None (with `file`,
    None unless it was chosen for that file)."""
    key = _fold(name)
    with _state_lock:
        system, chosen_for = _local_systems.get(key, (None, None))
        if file is not None and chosen_for != _same_file_key(file):
            system = None
        return _registrations.get(key), system
