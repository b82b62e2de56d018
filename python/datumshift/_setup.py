"""The set-up of a datum that a Dask task carries to the worker processes that run it.

A worker is another process, maybe on another machine: it loads its own copy of the library and
must see the same data. The client records what decides a datum's results (the data folder, the
data file and its checksum, a user table's registration, the local system chosen) in a `Setup`,
and each worker applies it before it transforms: the data folder once, when the library has not
loaded there yet (a worker's own DATUMSHIFT_BASE_DIR wins, for grids kept at another path), the
registration and local system only when the worker's state differs, so applying it again changes
nothing. A worker whose data file is missing or differs from the client's (by SHA-256) raises
DataMismatchError rather than return other numbers.
"""

import hashlib
import os
import socket
import threading

from ._errors import DataMismatchError

_lock = threading.Lock()
_checksums = {}


def fold(name):
    """The name with its ASCII letters in lower case, as datum names are matched."""
    return name.translate(str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"))


def _file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest


def checksum(path):
    """The SHA-256 (hex) of a data file, or of a data folder's files by name (the NADCON datums
    read a folder); None when there is nothing at `path`. Kept per process while the file's
    size, time and inode stay the same."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    key = (path, st.st_size, st.st_mtime_ns, st.st_ino)
    with _lock:
        known = _checksums.get(key)
    if known is not None:
        return known
    if os.path.isdir(path):
        digest = hashlib.sha256()
        for entry in sorted(os.listdir(path)):
            full = os.path.join(path, entry)
            if os.path.isfile(full):
                digest.update(entry.encode("utf-8", "surrogateescape") + b"\0")
                digest.update(_file_digest(full).digest())
        value = digest.hexdigest()
    else:
        value = _file_digest(path).hexdigest()
    with _lock:
        _checksums[key] = value
    return value


class Setup:
    """What a worker needs to reproduce a datum's results (see the module's description)."""

    __slots__ = ("name", "base_folder", "data_file", "file", "checksum", "registration", "local_system")

    def __init__(self, name, base_folder, data_file, file, checksum, registration, local_system):
        self.name = name                  # the registered name
        self.base_folder = base_folder    # the client's data folder's parent
        self.data_file = data_file        # the file handed with every call (absolute), or None
        self.file = file                  # the file the client's datum reads: data_file or its own
        self.checksum = checksum          # SHA-256 of `file`, None when the client has none
        self.registration = registration  # (name, path) of a user table registered by the client
        self.local_system = local_system  # the local system the client chose, or None

    def _fields(self):
        return tuple(getattr(self, f) for f in self.__slots__)

    def __getstate__(self):
        return self._fields()

    def __setstate__(self, state):
        for field, value in zip(self.__slots__, state):
            setattr(self, field, value)

    def __eq__(self, other):
        return isinstance(other, Setup) and self._fields() == other._fields()

    def __hash__(self):
        return hash(self._fields())

    def __dask_tokenize__(self):
        return ("datumshift.Setup",) + self._fields()

    def __repr__(self):
        return "Setup(" + ", ".join(f"{f}={getattr(self, f)!r}" for f in self.__slots__) + ")"


def capture(name, data_file=None):
    """The set-up of the datum `name` in this process, for a call with `data_file`."""
    from . import _api
    datum = _api.Datum(name)
    registration, local_system = _api._recorded_setup(datum.name)
    call_file = os.path.abspath(os.fspath(data_file)) if data_file else None
    file = call_file or datum.data_file or None
    return Setup(datum.name, _api.base_folder(), call_file, file,
                 checksum(file) if file else None, registration, local_system)


def apply(setup):
    """Makes this process's datum match `setup` and returns it; raises DataMismatchError when
    this process sees other data than the client did."""
    import datumshift
    with _lock:
        if not datumshift.loaded() and not os.environ.get("DATUMSHIFT_BASE_DIR") and setup.base_folder:
            os.environ["DATUMSHIFT_BASE_DIR"] = setup.base_folder
    from . import _api
    with _lock:
        if setup.registration is not None:
            name, path = setup.registration
            recorded, _ = _api._recorded_setup(name)
            if recorded != (name, path):
                _api.register_user_table(name, path)
        datum = _api.Datum(setup.name)
        # The file first: handing another file settles the sides again, undoing a choice.
        guessed = datum._handle.guessed_sides(os.fsencode(setup.data_file) if setup.data_file else None)
        if setup.local_system is not None and (
                guessed is not None or _api._recorded_setup(setup.name)[1] != setup.local_system):
            datum.set_local_system(setup.local_system)
    file = setup.data_file or datum.data_file or None
    seen = checksum(file) if file else None
    if seen != setup.checksum:
        where = f"{socket.gethostname()} (process {os.getpid()})"
        if setup.checksum is None:
            client = "the client read no data file"
        else:
            client = f"the client read {setup.file} (sha256 {setup.checksum})"
        if seen is None:
            here = f"finds no file at {file}" if file else "has no data file"
        else:
            here = f"reads {file} (sha256 {seen})"
        raise DataMismatchError(
            "DATUM_E_DATA_INVALID",
            f'datum "{setup.name}": {where} {here}, but {client}; give every worker the same'
            " files (a shared folder, or copies under the same names)",
            0x80040619)
    return datum
