"""The display aliases of a batch's case folders (.standin/caselist/<batch>.json)."""

from atoms._base import name_checks
from atoms._base import state_files
from atoms._base import whole_files


def _path(batch):
    return state_files.state_path("caselist", name_checks.check_name(batch, "批次名") + ".json")


def load(batch):
    aliases = whole_files.read_json(_path(batch), {}).get("aliases", {})
    return aliases if isinstance(aliases, dict) else {}


def merge(batch, changes):
    """Apply {folder: label} ("" removes) to the stored map; the map after it."""
    with state_files.locked():
        aliases = load(batch)
        for folder, label in changes.items():
            if label == "":
                aliases.pop(folder, None)
            else:
                aliases[folder] = label
        whole_files.write_json(_path(batch), {"aliases": aliases, "updated_at": state_files.now_iso()})
    return aliases
