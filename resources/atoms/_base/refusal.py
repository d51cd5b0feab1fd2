"""The two exceptions every module raises: a refusal the caller sees, and a
file refused for what it is."""


class Refusal(Exception):
    """A refusal the caller should see. `extra` keys go into the RESULT object.

    `silent` refusals print no RESULT at all: callers that treat any result
    object as success (create/update/delete of batches) must see a failed run.
    """

    def __init__(self, message, silent=False, **extra):
        super().__init__(message)
        self.silent = silent
        self.extra = extra


class FileFault(OSError):
    """A file refused for what it is (a link, a FIFO, a folder) rather than
    by the system; `cause` is its text. An OSError, so that every handler of
    a failed read or write takes it as one."""

    def __init__(self, cause, path):
        super().__init__(None, cause, path)
        self.cause = cause
