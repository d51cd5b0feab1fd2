"""The project root, stored paths made absolute against it, containment, and
file names as text the way the application shows them."""

import os


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def inside(base, path):
    """True when `path` resolves to `base` or below it (links resolved)."""
    return resolved_inside(base, path) is not None


def resolved_inside(base, path):
    """The real path of `path` when it resolves to `base` or below it, else None."""
    base = os.path.realpath(base)
    path = os.path.realpath(path)
    return path if os.path.commonpath([base, path]) == base else None


def from_root(path):
    """A stored path made absolute against the project root."""
    return path if os.path.isabs(path) else os.path.join(ROOT, path)


def shown(name):
    """A file name as text the way the application shows it: each invalid
    UTF-8 sequence of its bytes replaced by U+FFFD, as the app decodes.
    A surrogate that stands for no byte (from a JSON escape) becomes U+FFFD
    too."""
    try:
        raw = name.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        raw = name.encode("utf-8", "surrogatepass")
    return raw.decode("utf-8", "replace")


def decodable(name):
    """True when a file name (as the system gave it) is valid UTF-8."""
    return shown(name) == name


def name_bytes(text):
    return text.encode("utf-8", "surrogateescape")
