"""What the modules that work on one batch's output folder share.

The output folder of a batch, a case's data folder inside it and its JSON
files, the documents made for a case, the text form of a party field, and the
containment test that keeps every read and write inside the output folder.
Standard library only.
"""
import os

from atoms._base import batch_store
from atoms._base import causes
from atoms._base import name_checks
from atoms._base import paths
from atoms._base import whole_files
from atoms._base.refusal import Refusal


# Files of a case data folder that belong to the processing steps, not to the
# case's material.
PARTIES_FILE = "parties.json"
DATA_FILES = (
    "basic.json",
    "index.json",
    "checks.json",
    "jurisdiction.json",
    "storyline.md",
    "court_filing.json",
    PARTIES_FILE,
)
MEMORY_PREFIX = "对话记忆-"
COMPLAINTS = "民事起诉状"
CATALOGUES = "证据目录"
_ABSENT = object()


def without_result(body, argv):
    """`body(argv)`, where every refusal and every error ends the run with the
    reason on stderr and no RESULT: for modules whose callers count any
    answer as success."""
    try:
        return body(argv)
    except Refusal as refusal:
        raise Refusal(str(refusal), silent=True)
    except Exception as exc:
        raise Refusal(causes.failure_text(exc), silent=True)


# ---------------------------------------------------------------- batch and case


def batch_record(batch):
    """The stored record of batch `batch`."""
    return batch_store.find(name_checks.check_name(batch, "批次名"))


def output_of(record):
    """The absolute output folder of a stored batch record."""
    output = record.get("output_dir") or ""
    if not output:
        raise Refusal(f"批次没有输出目录：{record.get('name', '')}")
    return paths.from_root(output)


def batch_output(batch):
    """The absolute output folder of a stored batch."""
    return output_of(batch_record(batch))


def data_dir(output, party_id):
    """`<output>/files/<party_id>`, unchecked: for identifiers read from the folder itself."""
    return os.path.join(output, "files", party_id)


def case_folder(output, party_id):
    """`<output>/files/<party_id>` of an existing case; the identifier must be one
    path component, and a link there must not lead out of the output folder."""
    real_case_folder(output, party_id)
    return data_dir(output, party_id)


def real_case_folder(output, party_id):
    """The real path of case_folder(output, party_id), checked the same way:
    for a caller that checks each of the case's files against it."""
    name_checks.check_name(party_id, "案件识别码")
    path = data_dir(output, party_id)
    if not os.path.isdir(path):
        raise Refusal(f"案件不存在：{party_id}")
    return contained(output, os.path.join("files", party_id))


def named_case(opts):
    """The data folder of the case that --batch and --party-id name."""
    return case_folder(batch_output(opts["batch"]), opts["party-id"])


def data_folders(output):
    """Names of the case data folders under `files`, byte-wise."""
    try:
        with os.scandir(os.path.join(output, "files")) as entries:
            # The listing's own types, links followed as isdir() follows them: no stat per case.
            names = [e.name for e in entries if e.is_dir()]
    except OSError:
        return []
    return sorted(names, key=lambda n: n.encode("utf-8", "surrogateescape"))


# ---------------------------------------------------------------- data files


def load(path, default=None):
    """The JSON object in `path`; `default` when the file is missing.

    A damaged file is refused: a write built on it would lose what it held.
    """
    value = whole_files.read_json(path, _ABSENT)
    if value is _ABSENT:
        return default
    if not isinstance(value, dict):
        raise Refusal(f"{os.path.basename(path)} 不是 JSON 对象")
    return value


def read_case_json(output, party_id, name):
    """The JSON value of a case data file, or None when it is missing or broken:
    for readers, which show what they can."""
    try:
        return whole_files.read_json(os.path.join(data_dir(output, party_id), name), None)
    except Refusal:
        return None


def has_file(output, party_id, name):
    return os.path.isfile(os.path.join(data_dir(output, party_id), name))


class CaseFiles:
    """One case's data files, each read at most once: its folder is listed
    once, and a file that is not there is never opened."""

    def __init__(self, output, party_id):
        self.folder = data_dir(output, party_id)
        try:
            self.names = {e.name for e in os.scandir(self.folder) if e.is_file()}
        except OSError:
            self.names = set()
        self._read = {}

    def has(self, name):
        return name in self.names

    def json(self, name):
        """As read_case_json(): None when the file is missing or broken."""
        if name not in self.names:
            return None
        if name not in self._read:
            try:
                self._read[name] = whole_files.read_json(os.path.join(self.folder, name), None)
            except Refusal:
                self._read[name] = None
        return self._read[name]

    def read_names(self):
        """The names json() has read, those missing or broken included."""
        return list(self._read)


def load_index(folder, missing=None):
    """The case's index.json; without one, None, or the refusal `missing` when given."""
    index = load(os.path.join(folder, "index.json"))
    if index is None and missing:
        raise Refusal(missing)
    return index


def save_index(folder, index):
    whole_files.write_json(os.path.join(folder, "index.json"), index)


# The "不上传" mark of a material is kept twice in the case's index.json: in
# the list NOT_UPLOADED and as MARK on the file's register entry.
NOT_UPLOADED = "不上传文件"
MARK = "不上传"


def _entry_name(entry):
    return entry.get("文件") or entry.get("文件名")


def not_uploaded_names(index):
    """Names of the case's materials flagged "不上传", in the order they were
    flagged: kept in the case, never uploaded, listed in a catalogue or packed."""
    if not isinstance(index, dict):
        return []
    listed = index.get(NOT_UPLOADED)
    names = [n for n in listed if isinstance(n, str)] if isinstance(listed, list) else []
    materials = index.get("材料") if isinstance(index.get("材料"), list) else []
    names += [
        _entry_name(m)
        for m in materials
        if isinstance(m, dict) and m.get(MARK) is True and isinstance(_entry_name(m), str)
    ]
    return list(dict.fromkeys(names))


def not_uploaded(index):
    """not_uploaded_names() as a set."""
    return set(not_uploaded_names(index))


def set_not_uploaded(index, names):
    """Make `names` (in their order) the case's materials flagged "不上传", in
    both places the mark is kept; the other entries lose it."""
    names = list(dict.fromkeys(names))
    index[NOT_UPLOADED] = names
    for entry in index.get("材料") or []:
        if not isinstance(entry, dict):
            continue
        if _entry_name(entry) in names:
            entry[MARK] = True
        else:
            entry.pop(MARK, None)
    return names


def text_of(value):
    """A field's text form: lists joined by "、", null as empty."""
    if value is None:
        return ""
    if isinstance(value, list):
        return "、".join(text_of(v) for v in value)
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


def is_material(name):
    """A material file of a case: not hidden, not a step's data file, not chat memory."""
    return not (
        name.startswith(".")
        or name in DATA_FILES
        or (name.startswith(MEMORY_PREFIX) and name.endswith(".json"))
    )


def contained(output, path):
    """The real path of `path` (relative to `output` unless absolute) when it
    lies inside the output folder; links and ".." are resolved first."""
    full = path if os.path.isabs(path) else os.path.join(output, path)
    real = paths.resolved_inside(output, full)
    if real is None:
        raise Refusal(f"路径越出批次输出目录，拒绝: {path}")
    return real


# ---------------------------------------------------------------- documents


def document_names(output, folder, ext):
    """{X: [names]} for every entry of `folder` named "<anything>-X<ext>";
    hidden names (a document being written) are none."""
    try:
        names = os.listdir(os.path.join(output, folder))
    except OSError:
        return {}
    found = {}
    for name in sorted(names):
        if not name.endswith(ext) or name.startswith("."):
            continue
        stem = name[: -len(ext)]
        for i, ch in enumerate(stem):
            if ch == "-":
                found.setdefault(stem[i + 1 :], []).append(name)
    return found


def document_ids(output, folder, ext):
    """{X: the first name "<anything>-X<ext>" in `folder`}."""
    return {pid: names[0] for pid, names in document_names(output, folder, ext).items()}


def document_path(output, folder, ext, party_id):
    """The document of case `party_id` in `folder`, or None. The name the
    steps give it is tried first: listing the folder for every case of a
    large batch made a run over the batch quadratic."""
    own = os.path.join(output, folder, f"{folder}-{party_id}{ext}")
    if os.path.isfile(own):
        return own
    name = document_ids(output, folder, ext).get(party_id)
    return os.path.join(output, folder, name) if name else None


class Documents:
    """Which cases have a document in `folder`, for a run over many cases.

    The name the steps give a case's document is looked for first; only a
    case without it lists the folder, and the listing is kept while the
    folder stays unchanged, so a batch does not list the folder once a case.
    """

    def __init__(self, output, folder, ext):
        self.output, self.folder, self.ext = output, folder, ext
        self._stamp, self._ids = None, set()

    def has(self, party_id):
        folder = os.path.join(self.output, self.folder)
        if os.path.lexists(os.path.join(folder, f"{self.folder}-{party_id}{self.ext}")):
            return True
        try:
            stamp = os.stat(folder).st_mtime_ns
        except OSError:
            return False
        if stamp != self._stamp:
            self._ids, self._stamp = set(document_names(self.output, self.folder, self.ext)), stamp
        return party_id in self._ids


def document_index(output):
    """{party_id: [(folder, name)]}: every case's complaint and evidence-catalogue
    files, from one listing of each folder, for a run over many cases."""
    index = {}
    for folder, endings in ((COMPLAINTS, (".docx",)), (CATALOGUES, (".pdf", ".docx"))):
        names = {}
        for end in endings:
            for party_id, found in document_names(output, folder, end).items():
                names.setdefault(party_id, set()).update(found)
        for party_id, found in names.items():
            index.setdefault(party_id, []).extend((folder, name) for name in sorted(found))
    return index


def case_documents(output, party_id, index=None):
    """(folder, name) of the case's complaint and evidence-catalogue files;
    `index` is a document_index() of the output folder, when the caller has one."""
    return list((document_index(output) if index is None else index).get(party_id, ()))
