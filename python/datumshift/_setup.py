"""The set-up of a datum that a Dask task carries to the worker processes that run it.

A worker is another process, maybe on another machine: it loads its own copy of the library and
must see the same data. The client records what decides a datum's results (the data folder, the
data file and its checksum, a user table's registration, the local system chosen) in a `Setup`,
and each worker applies it before it transforms: the data folder once, when the library has not
loaded there yet (a worker's own DATUMSHIFT_BASE_DIR wins, for grids kept at another path), the
registration and local system only when the worker's state differs, so applying it again changes
nothing. A worker whose data file is missing or differs from the client's (by SHA-256) raises
DataMismatchError rather than return other numbers.

The checksum a worker compares is that of the grid its library computes with, not merely of the
file now on disk: each process keeps, per datum, the identity (device, inode, size, modification
time) of the file as it was when the library loaded it, and the checksum of that file. A file
replaced since (by a rename, as docs/host-guide.md advises) is handed to the library again by the tables
that take files (configurable and user NTv2 tables), which then read it anew; for the other
datums, which read their files once when the library loads, the worker refuses the task.

Data files are read here only when they are regular files, opened without blocking (a FIFO would
hold the open for ever, /dev/zero would never end), and of at most MAX_FILE_BYTES.
"""

import hashlib
import os
import socket
import stat
import threading

from ._errors import DataMismatchError, DatumshiftError

_lock = threading.RLock()
_checksums = {}

# The largest data file whose checksum is taken: 4 GiB, what one grid array of a container holds
# and far above any published grid (the public NTv2 grids are kilobytes to tens of megabytes).
MAX_FILE_BYTES = 4 << 30

_MISSING = "missing"  # the identity of nothing at a path

# Per datum (by folded name): (path, identity) of the file its grid was loaded from, as this
# process saw it; identity None when unknown (the file changed while it was loaded).
_in_use = {}


def _what(mode):
    for test, name in ((stat.S_ISFIFO, "a FIFO"), (stat.S_ISCHR, "a character device"),
                       (stat.S_ISBLK, "a block device"), (stat.S_ISSOCK, "a socket"),
                       (stat.S_ISDIR, "a folder")):
        if test(mode):
            return name
    return "not a regular file"


def _refused(path, sentence, code=0x80040616):
    status = "DATUM_E_DATA_MISSING" if code == 0x80040616 else "DATUM_E_DATA_INVALID"
    return DatumshiftError(status, f"{path}: {sentence}", code)


def _identity(st):
    return ("file", st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns)


def _open_regular(path):
    """(descriptor, stat) of the regular file at `path`, or None when nothing is there. Opened
    without blocking and tested on the descriptor itself; anything but a regular file of at most
    MAX_FILE_BYTES raises DatumshiftError naming the file."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except (FileNotFoundError, NotADirectoryError):
        return None
    except OSError as e:
        raise _refused(path, f"cannot be opened ({e.strerror})") from None
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            raise _refused(path, f"{_what(st.st_mode)}, not a regular file; a data file is a regular file")
        if st.st_size > MAX_FILE_BYTES:
            raise _refused(path, f"{st.st_size} bytes, more than the {MAX_FILE_BYTES} a data file may have",
                           0x80040619)
        os.set_blocking(fd, True)
    except BaseException:
        os.close(fd)
        raise
    return fd, st


def _regular_entries(folder):
    # The regular files of a folder by name (what a datum that reads a folder can read), with
    # their identities; other entries are skipped, as the library treats them as missing.
    entries = []
    for entry in sorted(os.listdir(folder)):
        full = os.path.join(folder, entry)
        try:
            st = os.stat(full)
        except OSError:
            continue
        if stat.S_ISREG(st.st_mode):
            entries.append((entry, full, _identity(st)))
    return entries


def identity(path):
    """The identity of what is at `path`: ("file", device, inode, size, mtime_ns) of a regular
    file, ("folder", names and identities of its regular files), _MISSING when nothing is there.
    Raises DatumshiftError for anything else (a FIFO, a device)."""
    try:
        st = os.stat(path)
    except (FileNotFoundError, NotADirectoryError):
        return _MISSING
    except OSError as e:
        raise _refused(path, f"cannot be read ({e.strerror})") from None
    if stat.S_ISDIR(st.st_mode):
        return ("folder", tuple((entry, ident) for entry, _, ident in _regular_entries(path)))
    if not stat.S_ISREG(st.st_mode):
        raise _refused(path, f"{_what(st.st_mode)}, not a regular file; a data file is a regular file")
    return _identity(st)


def fold(name):
    """The name with its ASCII letters in lower case, as datum names are matched."""
    return name.translate(str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"))


def _file_digest(path):
    """(SHA-256, identity) of the regular file at `path`; None when nothing is there."""
    opened = _open_regular(path)
    if opened is None:
        return None
    fd, st = opened
    digest = hashlib.sha256()
    with os.fdopen(fd, "rb") as f:
        # At most one byte more than it had when opened: a file that grows meanwhile is seen.
        left = st.st_size + 1
        while left > 0:
            block = f.read(min(left, 1 << 20))
            if not block:
                break
            digest.update(block)
            left -= len(block)
        after = os.fstat(f.fileno())
    if left != 1 or _identity(after) != _identity(st):
        raise _refused(path, "changed while it was read; replace data files by renaming a complete"
                       " new file over them", 0x80040619)
    return digest, _identity(st)


def _digest(path):
    """(SHA-256 hex, identity) of a data file, or of a data folder's regular files by name (the
    NADCON datums read a folder); (None, _MISSING) when nothing is there. Kept per process while
    the identity stays the same."""
    ident = identity(path)
    if ident == _MISSING:
        return None, _MISSING
    with _lock:
        known = _checksums.get((path, ident))
    if known is not None:
        return known, ident
    if ident[0] == "folder":
        digest = hashlib.sha256()
        seen = []
        for entry, full, _ in _regular_entries(path):
            one = _file_digest(full)
            if one is None:
                continue
            digest.update(entry.encode("utf-8", "surrogateescape") + b"\0")
            digest.update(one[0].digest())
            seen.append((entry, one[1]))
        value, ident = digest.hexdigest(), ("folder", tuple(seen))
    else:
        one = _file_digest(path)
        if one is None:
            return None, _MISSING
        value, ident = one[0].hexdigest(), one[1]
    with _lock:
        _checksums[(path, ident)] = value
    return value, ident


def checksum(path):
    """The SHA-256 (hex) of a data file, or of a data folder's regular files by name; None when
    there is nothing at `path`. Raises DatumshiftError, naming the file, for one that is not a
    regular file or is larger than MAX_FILE_BYTES."""
    return _digest(path)[0]


def note_loaded(name, path, before):
    """Records that the library has just loaded `path` for the datum `name`; `before` is the
    file's identity taken before the library read it (unknown when it changed meanwhile)."""
    try:
        after = identity(path)
    except DatumshiftError:
        after = None
    with _lock:
        _in_use[fold(name)] = (path, before if after == before else None)


def note_library_loaded(datums):
    """Records the files the datums (name, path) read when the library loaded."""
    for name, path in datums:
        try:
            ident = identity(path)
        except DatumshiftError:
            ident = None
        with _lock:
            _in_use.setdefault(fold(name), (path, ident))


def in_use(name):
    """(path, identity) of the file the datum's grid was loaded from, as recorded; (None, None)
    when nothing is recorded."""
    with _lock:
        return _in_use.get(fold(name), (None, None))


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
    call_file = os.fsdecode(os.path.abspath(_api._path_bytes(data_file))) if data_file else None
    file = call_file or datum.data_file or None
    registration, local_system = _api._recorded_setup(datum.name, file or "")
    return Setup(datum.name, _api.base_folder(), call_file, file,
                 checksum(file) if file else None, registration, local_system)


def _load_again(datum, file, before):
    # Hands the file to the library again, which reads it anew when it changed since it was
    # loaded, and chooses again the local system chosen before (loading settles the sides anew).
    from . import _api
    _api._ext.register_user_table(datum.name, os.fsencode(file))
    note_loaded(datum.name, file, before)
    system = _api._recorded_setup(datum.name, file)[1]
    if system is not None and not datum._handle.set_local_system(system.encode("utf-8", "surrogateescape")):
        with _api._state_lock:
            _api._local_systems.pop(fold(datum.name), None)


def _checksum_in_use(datum, file):
    """The checksum of the file the library computes with for `datum`, whose file is `file`;
    None when it has none. A table that takes files is handed the file again when it differs
    from the one it loaded. Raises DatumshiftError when the library's grid is not the file now
    at `file` (it was loaded before the file was replaced)."""
    if not datum._handle.takes_files and file != datum.data_file:
        return checksum(file)  # a file the datum ignores
    now = identity(file)
    path, loaded = in_use(datum.name)
    if datum._handle.takes_files and (path != file or loaded != now or datum.data_file != file):
        _load_again(datum, file, now)
        path, loaded = in_use(datum.name)
    if path == file and loaded == _MISSING and now == _MISSING:
        return None
    value, ident = _digest(file) if path == file and loaded is not None else (None, None)
    if ident is None or ident != loaded:
        raise _refused(file, "the library here read this file before it was last replaced and"
                       " reads it only when it loads; restart this process", 0x80040619)
    return value


def apply(setup):
    """Makes this process's datum match `setup` and returns it; raises DataMismatchError when
    this process sees other data than the client did."""
    import datumshift
    with _lock:
        if not datumshift.loaded() and not os.environ.get("DATUMSHIFT_BASE_DIR") and setup.base_folder:
            os.environ["DATUMSHIFT_BASE_DIR"] = setup.base_folder
    from . import _api
    where = f"{socket.gethostname()} (process {os.getpid()})"
    with _lock:
        if setup.registration is not None:
            name, path = setup.registration
            recorded, _ = _api._recorded_setup(name)
            if recorded != (name, path):
                _api.register_user_table(name, path)
        datum = _api.Datum(setup.name)
        file = setup.data_file or datum.data_file or None
        try:
            seen = _checksum_in_use(datum, file) if file else None
        except DatumshiftError as e:
            raise DataMismatchError("DATUM_E_DATA_INVALID", f'datum "{setup.name}": {where}: {e.sentence}',
                                    0x80040619) from None
        if setup.local_system is not None and _api._recorded_setup(setup.name, file or "")[1] != setup.local_system:
            datum.set_local_system(setup.local_system)
    if seen != setup.checksum:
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
