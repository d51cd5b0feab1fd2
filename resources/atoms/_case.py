"""What the modules that work on one batch's output folder share.

The output folder of a batch, a case's data folder inside it, its JSON files,
the text form of a party field, and the containment test that keeps every
read and write inside the output folder. Standard library only.
"""
import json
import os

from atoms import _standin as S

# Files of a case data folder that belong to the processing steps, not to the
# case's material.
DATA_FILES = ("basic.json", "index.json", "checks.json", "jurisdiction.json",
              "storyline.md", "court_filing.json")
MEMORY_PREFIX = "对话记忆-"


def batch_output(batch):
    """The absolute output folder of a stored batch."""
    from atoms import batch as B  # the store loads only when a module needs it
    record = B.find(S.check_name(batch, "批次名"))
    output = record.get("output_dir") or ""
    if not output:
        raise S.Refusal(f"批次没有输出目录：{batch}")
    return S.from_root(output)


def case_folder(output, party_id, must_exist=True):
    """`<output>/files/<party_id>`; the identifier must be one path component."""
    S.check_name(party_id, "案件识别码")
    path = os.path.join(output, "files", party_id)
    if must_exist and not os.path.isdir(path):
        raise S.Refusal(f"案件不存在：{party_id}")
    return path


def case_ids(output):
    """The case identifiers of an output folder: its data folders, sorted byte-wise."""
    base = os.path.join(output, "files")
    try:
        entries = list(os.scandir(base))
    except OSError:
        return []
    ids = [e.name for e in entries
           if not e.name.startswith(".") and e.is_dir(follow_symlinks=False)]
    return sorted(ids, key=lambda n: n.encode("utf-8", "surrogateescape"))


def load(path, default=None):
    """The JSON object in `path`; `default` when the file is missing.

    A damaged file is refused: a write built on it would lose what it held.
    """
    try:
        with open(path, encoding="utf-8") as f:
            value = json.load(f)
    except FileNotFoundError:
        return default
    except (OSError, ValueError) as exc:
        raise S.Refusal(f"读取 {os.path.basename(path)} 失败: {exc}")
    if not isinstance(value, dict):
        raise S.Refusal(f"{os.path.basename(path)} 不是 JSON 对象")
    return value


def join_list(value):
    """A field's text form: lists joined by "、", null as empty."""
    if value is None:
        return ""
    if isinstance(value, list):
        return "、".join(join_list(v) for v in value)
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


def is_material(name):
    """A material file of a case: not hidden, not a step's data file, not chat memory."""
    return not (name.startswith(".") or name in DATA_FILES
                or (name.startswith(MEMORY_PREFIX) and name.endswith(".json")))


def contained(output, path):
    """The real path of `path` (relative to `output` unless absolute) when it
    lies inside the output folder; links and ".." are resolved first."""
    full = path if os.path.isabs(path) else os.path.join(output, path)
    real = os.path.realpath(full)
    if not S.inside(output, real):
        raise S.Refusal(f"路径越出批次输出目录，拒绝: {path}")
    return real


def case_documents(output, party_id):
    """(folder, name) of the case's complaint and evidence-catalogue files."""
    found = []
    for folder, endings in (("民事起诉状", (".docx",)), ("证据目录", (".pdf", ".docx"))):
        try:
            names = sorted(os.listdir(os.path.join(output, folder)))
        except OSError:
            continue
        for name in names:
            if any(name.endswith(f"-{party_id}{end}") for end in endings):
                found.append((folder, name))
    return found
