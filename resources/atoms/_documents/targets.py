"""Which files a document rule names: the whole name, the name without its
extension, or a part of it."""

import os


def hits(target, name):
    """Whether a rule's `target` names the file `name`."""
    if not isinstance(target, str) or not target or not isinstance(name, str):
        return False
    stem = os.path.splitext(name)[0]
    return target in (name, stem) or target in name


def targets(op):
    value = op.get("target")
    return [t for t in value if isinstance(t, str)] if isinstance(value, list) else [value]
