"""The exceptions of datumshift. Pure Python, so that they can be caught (and unpickled on a
Dask client) without loading the compiled library."""


class DatumshiftError(Exception):
    """A datum could not do what was asked.

    ``status`` is the library's status name (``"DATUM_E_DATA_MISSING"``, ...), ``code`` its
    32-bit value and ``sentence`` the explanation; ``str()`` gives ``"STATUS: sentence"``.
    """

    def __init__(self, status, sentence, code=None):
        super().__init__(status, sentence, code)
        self.status = status
        self.sentence = sentence
        self.code = code

    def __str__(self):
        return f"{self.status}: {self.sentence}"


class UnknownDatumError(DatumshiftError, LookupError):
    """No datum is registered under the name."""


class TransformError(DatumshiftError):
    """A point failed with ``errcheck=True``.

    ``status`` is the datum's status when it has no usable data, else ``"DATUM_E_FAIL"``;
    ``index`` is the first failed point's position in the flattened input, ``position`` its index
    tuple in the input's shape, ``reason`` why it failed and ``failed`` how many points failed.
    """

    def __init__(self, status, sentence, code=None, index=None, position=None, reason=None, failed=None):
        super().__init__(status, sentence, code)
        self.args = (status, sentence, code, index, position, reason, failed)
        self.index = index
        self.position = position
        self.reason = reason
        self.failed = failed


class DataMismatchError(DatumshiftError):
    """A Dask worker sees another data file (or none) than the client that built the task."""
