"""Shared plumbing of the stand-in modules.

Flag parsing, the RESULT line and the test knobs around it, JSON state files
under the data directory, name checks, ledger reading, case-folder discovery
and two tiny document writers. Standard library only.

Every child pays for what it imports before it does anything, and most
actions are quick: modules that only some actions need are imported where
they are used, not here.
"""
import contextlib
import json
import math
import os
import re
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Refusal(Exception):
    """A refusal the caller should see. `extra` keys go into the RESULT object.

    `silent` refusals print no RESULT at all: callers that treat any result
    object as success (create/update/delete of batches) must see a failed run.
    """

    def __init__(self, message, silent=False, **extra):
        super().__init__(message)
        self.silent = silent
        self.extra = extra


# ---------------------------------------------------------------- flags

def parse(argv, values=(), bools=(), actions=None):
    """Split argv into (action, {flag: value}).

    `actions` maps an action word to (value flags, bare flags); without it the
    module has no action word and `values`/`bools` apply. A value flag takes the
    next element whatever it looks like: case folders from outside packages may
    begin with "-" and empty values must survive. No prefix matching.
    """
    args = list(argv)
    action = None
    if actions is not None:
        if not args:
            raise Refusal("缺少动作，可用: " + ", ".join(actions))
        action = args.pop(0)
        if action not in actions:
            raise Refusal(f"未知动作: {action}")
        values, bools = actions[action]
    opts = {}
    i = 0
    while i < len(args):
        arg = args[i]
        if not arg.startswith("--"):
            raise Refusal(f"多余的参数: {arg}")
        name = arg[2:]
        if name in opts:
            raise Refusal(f"参数重复: {arg}")
        if name in bools:
            opts[name] = True
            i += 1
        elif name in values:
            if i + 1 >= len(args):
                raise Refusal(f"参数 {arg} 缺少取值")
            opts[name] = args[i + 1]
            i += 2
        else:
            raise Refusal(f"未知参数: {arg}")
    return action, opts


def require(opts, flags):
    """Refuse unless every flag of `flags` was given; an empty value counts as given."""
    for flag in flags:
        if flag not in opts:
            raise Refusal(f"缺少参数 --{flag}")


def need(opts, name):
    """The value of a required flag; empty text counts as missing."""
    value = opts.get(name)
    if value is None or value == "":
        raise Refusal(f"缺少参数 --{name}")
    return value


def count(opts, name, default):
    """A non-negative whole number flag."""
    if name not in opts:
        return default
    text = opts[name]
    if not re.fullmatch(r"\d+", text):
        raise Refusal(f"--{name} 须为非负整数: {text}")
    return int(text)


# ---------------------------------------------------------------- output

def say(line):
    # A name that is not UTF-8 (kept by Python as surrogates) is printed as
    # the application reads it; printed as it is, it would end the child
    # wherever the locale's output is strict.
    print(shown(line), flush=True)


def marker(tag, obj):
    say(tag + " " + compact(obj))


def compact(obj):
    return standard_json(obj, separators=(",", ":"))


def standard_json(obj, **options):
    """`obj` as standard JSON text. NaN and the infinities have no standard
    form (Python would write NaN or Infinity, which no JSON reader takes):
    such a value is refused, naming where it sits."""
    try:
        return json.dumps(obj, ensure_ascii=False, allow_nan=False, **options)
    except ValueError:
        where, value = _non_finite_at(obj) or ("?", "?")
        raise Refusal(f"数值超出标准 JSON 的范围，无法写出：{where} = {value}") from None


def _non_finite_at(obj, path=""):
    """(key path, value as Python spells it) of the first NaN or infinity in
    `obj`; None when there is none."""
    if isinstance(obj, float):
        return None if math.isfinite(obj) else (path or "值", json.dumps(obj))
    if isinstance(obj, dict):
        items = ((f"{path}.{key}" if path else str(key), value) for key, value in obj.items())
    elif isinstance(obj, (list, tuple)):
        items = ((f"{path}[{i}]", value) for i, value in enumerate(obj))
    else:
        return None
    for where, value in items:
        found = _non_finite_at(value, where)
        if found:
            return found
    return None


def loads(text):
    """Standard JSON only: NaN, Infinity and numbers beyond a double's range
    (1e400 reads as infinity) are refused with ValueError, so that a stored
    file cannot bring such a value into a RESULT."""
    return json.loads(text, parse_constant=_no_constant, parse_float=_finite_float, parse_int=_finite_int)


def _no_constant(name):
    raise ValueError(f"不是标准 JSON 的数值: {name}")


def _finite_float(text):
    value = float(text)
    if math.isinf(value):
        raise ValueError(f"数值超出范围: {text}")
    return value


def _finite_int(text):
    value = int(text)
    try:
        float(value)
    except OverflowError:
        raise ValueError(f"数值超出范围: {text[:20]}…（{len(text)} 位）") from None
    return value


def main(body):
    """Run `body(argv)` and end the process the way the runner expects.

    A dict result ends with exit 0 unless it says ok false (a result whose ok
    false is a normal outcome carries `_exit_zero`); refusals end with a RESULT
    carrying ok false (or, when silent, only a stderr line) and exit 1.
    """
    _log_call()
    try:
        result = body(sys.argv[1:])
        code = 0 if result.get("ok", True) is not False else 1
        if result.pop("_exit_zero", False):
            code = 0
        compact(result)  # a result that is no standard JSON is refused here, not printed
    except Refusal as refusal:
        if refusal.silent:
            print(str(refusal), file=sys.stderr, flush=True)
            sys.exit(1)
        result = {"ok": False, "error": str(refusal), **refusal.extra}
        code = 1
    except Exception as exc:  # a stand-in bug must still end in one RESULT line
        result = {"ok": False, "error": f"内部错误: {type(exc).__name__}: {exc}"}
        code = 1
    _finish(result, code)


def _log_call():
    """Append this run's module and arguments to STANDIN_CALL_LOG, when set:
    tests read it to see which children started, and with what."""
    path = os.environ.get("STANDIN_CALL_LOG", "")
    if not path:
        return
    with open(path, "a", encoding="utf-8", errors="surrogateescape") as f:
        f.write(compact([_module_name(), *_masked(sys.argv[1:])]) + "\n")


SECRET_FLAGS = ("--password",)
SECRET_KEYS = ("token", "password", "api_key", "secret", "key")


def _masked(argv):
    """The arguments with the value of every secret flag, and of every secret
    key of a JSON payload, hidden: the call log is a plain file that tests and
    developers read."""
    out = list(argv)
    for i, arg in enumerate(out[:-1]):
        if arg in SECRET_FLAGS:
            out[i + 1] = "***"
        elif arg == "--payload":
            out[i + 1] = _masked_payload(out[i + 1])
    return out


def _masked_payload(text):
    try:
        value = json.loads(text)
    except ValueError:
        return text
    if not isinstance(value, dict) or not any(k in value for k in SECRET_KEYS):
        return text
    return compact({k: ("***" if k in SECRET_KEYS else v) for k, v in value.items()})


def _module_name():
    spec = getattr(sys.modules.get("__main__"), "__spec__", None)
    return spec.name if spec else os.path.basename(sys.argv[0])


def _knobs_apply():
    target = os.environ.get("STANDIN_TARGET", "")
    if not target:
        return True
    return _module_name() in [t.strip() for t in target.split(",")]


def _finish(result, code):
    """Print the RESULT line, bent by the runner-edge knobs when asked."""
    if not _knobs_apply():
        say("RESULT " + compact(result))
        sys.exit(code)
    for i in range(_env_int("STANDIN_STDERR_LINES", 0)):
        print(f"standin stderr {i + 1}", file=sys.stderr, flush=True)
    mode = os.environ.get("STANDIN_RESULT_MODE", "")
    if mode == "crash":
        import signal
        os.kill(os.getpid(), signal.SIGKILL)
    if mode == "malformed":
        say('RESULT {"ok":tru')
    elif mode == "two":
        say("RESULT " + compact({"ok": True, "which": "first"}))
        say("RESULT " + compact({**result, "which": "last"}))
    elif mode == "ok-false-error":
        say("RESULT " + compact({"ok": False, "error": "模拟失败（STANDIN_RESULT_MODE）"}))
        code = 1
    elif mode == "ok-false-errors":
        say("RESULT " + compact({"ok": False, "errors": ["模拟失败一", "模拟失败二"]}))
        code = 1
    elif mode != "none":
        say("RESULT " + compact(result))
    if os.environ.get("STANDIN_EXIT", "") != "":
        code = _env_int("STANDIN_EXIT", code)
    linger = _env_int("STANDIN_CLOSE_STDOUT_THEN_SLEEP", 0)
    if linger:
        sys.stdout.flush()
        os.close(1)
        time.sleep(linger / 1000)
        os._exit(code)
    sys.exit(code)


def _env_int(name, default):
    try:
        return int(os.environ.get(name, ""))
    except ValueError:
        return default


def delay():
    """Sleep STANDIN_DELAY_MS, so tests can pause or stop a long run midway."""
    ms = _env_int("STANDIN_DELAY_MS", 0)
    if ms > 0:
        time.sleep(ms / 1000)


def hold(variable):
    """Wait while the file the environment variable names exists (at most
    120 s), so a test can make an answer land only once the page has moved
    on: it removes the file when it is ready for the answer."""
    path = os.environ.get(variable, "")
    deadline = time.monotonic() + 120
    while path and os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.02)


def spawn_grandchild_if_asked():
    """Start a sleeping grandchild in our process group (STANDIN_SPAWN_GRANDCHILD).

    Its standard streams go nowhere so it never holds our stdout pipe open; a
    test checks that stopping the run leaves it dead.
    """
    value = os.environ.get("STANDIN_SPAWN_GRANDCHILD", "")
    if value in ("", "0"):
        return
    seconds = 300 if value == "1" else _env_int("STANDIN_SPAWN_GRANDCHILD", 300)
    import subprocess
    child = subprocess.Popen(
        [sys.executable, "-c", f"import time; time.sleep({seconds})"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, close_fds=True)
    say(f"GRANDCHILD {child.pid}")


def now_iso():
    import datetime
    return datetime.datetime.now().isoformat(timespec="seconds")


# ---------------------------------------------------------------- state

def data_dir():
    return os.environ.get("KESTRELO_DATA_DIR") or ROOT


def state_dir():
    path = os.path.join(data_dir(), ".standin")
    os.makedirs(path, exist_ok=True)
    return path


def state_path(*parts):
    return os.path.join(state_dir(), *parts)


def read_json(path, default):
    """The JSON in `path`, or `default` when the file does not exist.

    A damaged file is refused rather than taken as empty, so that the next
    write cannot silently replace what was there.
    """
    try:
        # Bytes decoded at once: a text stream costs more than the parse of a small file.
        with open(path, "rb") as f:
            return loads(f.read().decode("utf-8"))
    except FileNotFoundError:
        return default
    except (OSError, ValueError) as exc:
        raise Refusal(f"读取 {os.path.basename(path)} 失败: {exc}")


def write_json(path, obj, private=False):
    write_text(path, standard_json(obj, indent=2) + "\n", private)


def write_text(path, text, private=False):
    write_bytes(path, text.encode("utf-8"), private)


def write_bytes(path, data, private=False):
    with replacing(path, private) as f:
        f.write(data)


@contextlib.contextmanager
def replacing(path, private=False, suffix=""):
    """A binary file that replaces `path` in one step when the block ends:
    readers and a kill never see half a file, and a failed block leaves
    `path` as it was.

    The temporary file starts owner-only; a file that is not `private` gets
    the usual permissions of the user's umask before it takes its name.
    """
    import tempfile
    folder = os.path.dirname(path) or "."
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".tmp-", suffix=suffix)
    try:
        with os.fdopen(fd, "wb") as f:
            yield f
        if not private:
            os.chmod(tmp, 0o666 & ~_umask())
        os.replace(tmp, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(tmp)
        raise


def _umask():
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


@contextlib.contextmanager
def locked(lock_file=None):
    """Hold the state lock (or the lock `lock_file`): children run side by
    side and share the files."""
    import fcntl
    with open(lock_file or state_path(".lock"), "a") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(f, fcntl.LOCK_UN)


def settings_object(text):
    """The JSON object a settings payload holds; a Refusal when it holds none."""
    try:
        value = json.loads(text)
    except ValueError as exc:
        raise Refusal(f"设置不是有效的 JSON：{exc}")
    if not isinstance(value, dict):
        raise Refusal("设置须为 JSON 对象")
    return value


# ---------------------------------------------------------------- names

def check_name(value, what):
    """Refuse a name that could leave the folder it names something in."""
    if value is None or value.strip() == "" or value in (".",):
        raise Refusal(f"{what}不能为空")
    if "/" in value or "\\" in value or ".." in value or "\0" in value:
        raise Refusal(f"{what}不能包含 / \\ 或 ..: {value}")
    return value


NAME_BYTES = 255


def check_new_name(value, what):
    """Refuse a name about to be given that could not name a file everywhere it goes.

    On top of check_name: at most 255 bytes in UTF-8 (a file name's limit) and
    no control characters (line breaks, tabs and the like). Names stored before
    these rules still work: only new names are checked.
    """
    check_name(value, what)
    size = len(value.encode("utf-8", "surrogateescape"))
    if size > NAME_BYTES:
        raise Refusal(f"{what}过长：{size} 字节，最多 {NAME_BYTES} 字节（UTF-8）")
    if any(ord(ch) < 0x20 or 0x7F <= ord(ch) <= 0x9F for ch in value):
        raise Refusal(f"{what}不能包含控制字符（换行、制表符等）: {value!r}")
    return value


def inside(base, path):
    """True when `path` resolves to `base` or below it (links resolved)."""
    base = os.path.realpath(base)
    path = os.path.realpath(path)
    return os.path.commonpath([base, path]) == base


def from_root(path):
    """A stored path made absolute against the project root."""
    return path if os.path.isabs(path) else os.path.join(ROOT, path)


# ---------------------------------------------------------------- cases

def case_folders(cases_dir):
    """Case folders below `cases_dir`, "/"-joined and sorted byte-wise, named
    as scan_case_folders() names them."""
    return scan_case_folders(cases_dir)[0]


NOT_UTF8 = "文件夹名不是有效的 UTF-8，请重命名后再处理: {}"
NOT_UTF8_FILE = "文件名不是有效的 UTF-8，请重命名后再处理: {}"


def scan_case_folders(cases_dir):
    """(case folders, undecodable) below `cases_dir`.

    A folder is a case when it holds a regular file or no sub-folder; hidden
    entries and symbolic links are never followed, so discovery agrees with
    the application's case list. A path that is not valid UTF-8 is named as
    the application names it (shown()) and walked on by its own bytes; such a
    name opens nothing on disk, so it is also in `undecodable` (unless a
    folder truly has that name), for the steps to refuse by name.
    """
    found = {}

    def walk(rel):
        here = os.path.join(cases_dir, rel) if rel else cases_dir
        try:
            entries = list(os.scandir(here))
        except OSError:
            return
        subs, has_file = [], False
        for entry in entries:
            if entry.name.startswith("."):
                continue
            try:
                if entry.is_dir(follow_symlinks=False):
                    subs.append(entry.name)
                elif entry.is_file(follow_symlinks=False):
                    has_file = True
            except OSError:
                continue
        if rel and (has_file or not subs):
            name = shown(rel)
            found[name] = found.get(name, False) or decodable(rel)
            return
        for name in sorted(subs, key=lambda n: _bytes(shown(n))):
            walk(f"{rel}/{name}" if rel else name)

    walk("")
    folders = sorted(found, key=_bytes)
    return folders, {name for name in folders if not found[name]}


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


def _bytes(text):
    return text.encode("utf-8", "surrogateescape")


def material_files(folder_path):
    """Regular files directly in a case folder, hidden ones left out."""
    try:
        entries = sorted(os.scandir(folder_path), key=lambda e: _bytes(e.name))
    except OSError:
        return []
    return [e for e in entries
            if not e.name.startswith(".") and e.is_file(follow_symlinks=False)]


# ---------------------------------------------------------------- ledger

def read_ledger(path):
    """(headers, rows) of a ledger: the first sheet of an .xlsx, or a CSV file."""
    if path.lower().endswith(".csv"):
        import csv
        with open(path, encoding="utf-8-sig", newline="") as f:
            table = list(csv.reader(f))
    else:
        table = _xlsx_rows(path)
    table = [row for row in table if any(cell.strip() for cell in row)]
    if not table:
        return [], []
    headers = [h.strip() for h in table[0]]
    rows = [{h: (row[i].strip() if i < len(row) else "")
             for i, h in enumerate(headers) if h} for row in table[1:]]
    return headers, rows


# Ledger fields this package understands, each with the headers it is known by.
LEDGER_FIELDS = {
    "案件ID": ("案件ID", "案件编号", "借据号", "客户编号"),
    "被告名称": ("姓名", "客户姓名", "借款人", "借款人姓名", "被告"),
    "证件号码": ("身份证号", "身份证号码", "证件号码", "证件号"),
    "联系电话": ("手机号", "手机号码", "联系电话", "电话"),
    "住址": ("住址", "地址", "户籍地址", "家庭住址", "联系地址"),
    "合同编号": ("借款合同编号", "合同编号", "合同号"),
    "借款日期": ("借款日期", "放款日期", "合同签订日期"),
    "借款金额": ("借款金额", "放款金额", "合同金额"),
    "逾期本金": ("逾期本金", "剩余本金", "未还本金"),
    "逾期利息": ("逾期利息", "未还利息", "利息"),
    "合同利率": ("合同年利率", "年利率", "合同利率", "执行利率"),
    "原告名称": ("放款机构", "债权人", "原告", "资产方"),
    "约定管辖法院": ("约定管辖法院", "约定管辖", "管辖法院"),
}


def column_map(headers):
    """{field: header} for every ledger field recognised among `headers`."""
    found = {}
    for field, names in LEDGER_FIELDS.items():
        for name in names:
            if name in headers:
                found[field] = name
                break
    return found


class LedgerIndex:
    """The ledger rows of case folders: the first row whose case ID occurs in
    the folder's path, else the first whose debtor's name does.

    Each value is looked up among the folder's substrings of the lengths the
    values have, so finding a case's row costs the same however long the
    ledger is; a batch finds all its rows in time proportional to its cases.
    """

    FIELDS = ("案件ID", "被告名称")

    def __init__(self, rows, cmap):
        self.rows = rows
        self.fields = []
        for field in self.FIELDS:
            header = cmap.get(field)
            if not header:
                continue
            first = {}
            for i, row in enumerate(rows):
                value = row.get(header, "")
                if value:
                    first.setdefault(value, i)
            self.fields.append((first, sorted({len(v) for v in first})))

    def row(self, folder):
        for first, lengths in self.fields:
            best = None
            for size in lengths:
                for start in range(len(folder) - size + 1):
                    i = first.get(folder[start:start + size])
                    if i is not None and (best is None or i < best):
                        best = i
            if best is not None:
                return self.rows[best]
        return None


def ledger_row(rows, cmap, folder):
    """The ledger row of a case folder: its case ID, else its debtor's name,
    occurs in it. Many folders against one ledger: use a LedgerIndex."""
    return LedgerIndex(rows, cmap).row(folder)


_NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}


def _xlsx_rows(path):
    import zipfile
    import xml.etree.ElementTree as ET
    try:
        with zipfile.ZipFile(path) as book:
            names = book.namelist()
            shared = []
            if "xl/sharedStrings.xml" in names:
                for si in ET.fromstring(book.read("xl/sharedStrings.xml")).findall("m:si", _NS):
                    shared.append("".join(t.text or "" for t in si.iter(f"{{{_NS['m']}}}t")))
            sheets = sorted(n for n in names if re.fullmatch(r"xl/worksheets/sheet\d+\.xml", n))
            if not sheets:
                raise Refusal(f"台账没有工作表: {path}")
            sheet = ET.fromstring(book.read(sheets[0]))
    except (OSError, zipfile.BadZipFile, ET.ParseError, KeyError) as exc:
        raise Refusal(f"读取台账失败: {exc}")
    table = []
    for row in sheet.iter(f"{{{_NS['m']}}}row"):
        cells = {}
        for c in row.findall("m:c", _NS):
            col = _column_index(c.get("r", ""))
            kind = c.get("t")
            if kind == "inlineStr":
                text = "".join(t.text or "" for t in c.iter(f"{{{_NS['m']}}}t"))
            else:
                v = c.find("m:v", _NS)
                text = v.text if v is not None and v.text else ""
                if kind == "s" and text:
                    text = shared[int(text)]
            cells[col if col is not None else len(cells)] = text
        if cells:
            table.append([cells.get(i, "") for i in range(max(cells) + 1)])
    return table


def _column_index(ref):
    letters = re.match(r"[A-Z]+", ref)
    if not letters:
        return None
    n = 0
    for ch in letters.group(0):
        n = n * 26 + ord(ch) - 64
    return n - 1


# ---------------------------------------------------------------- documents

_DOCX_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" ContentType="application/'
    'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
_DOCX_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
    'relationships/officeDocument" Target="word/document.xml"/></Relationships>')


def write_docx(path, title, paragraphs):
    """A minimal Word document: a centred bold title and plain paragraphs."""
    body = [_docx_par(title, centre=True, bold=True)]
    body += [_docx_par(p) for p in paragraphs]
    document = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
        '<w:body>' + "".join(body) + '</w:body></w:document>')
    write_bytes(path, zip_bytes((("[Content_Types].xml", _DOCX_TYPES), ("_rels/.rels", _DOCX_RELS),
                                 ("word/document.xml", document))))


def zip_bytes(parts):
    """A deflated zip of (name, text) parts, made in memory: the body of a .docx or .xlsx."""
    import io
    import zipfile
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts:
            z.writestr(name, text)
    return buf.getvalue()


def _docx_par(text, centre=False, bold=False):
    ppr = '<w:pPr><w:jc w:val="center"/></w:pPr>' if centre else ""
    rpr = '<w:rPr><w:b/></w:rPr>' if bold else ""
    return (f'<w:p>{ppr}<w:r>{rpr}<w:t xml:space="preserve">'
            f'{xml_text(text)}</w:t></w:r></w:p>')


def xml_text(text):
    """Text as XML character data (what xml.sax.saxutils.escape does, without its imports)."""
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def write_pdf(path, title, lines):
    """A one-page PDF in the viewer's built-in Chinese font (nothing embedded)."""
    def hexs(text):
        safe = "".join(ch if ord(ch) < 0x10000 else "?" for ch in text)
        return "<" + safe.encode("utf-16-be").hex().upper() + ">"

    ops = ["BT", "/F1 16 Tf", "72 770 Td", hexs(title) + " Tj", "/F1 10.5 Tf", "0 -30 Td"]
    for line in lines[:48]:
        ops += [hexs(line) + " Tj", "0 -15 Td"]
    ops.append("ET")
    stream = "\n".join(ops).encode("ascii")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        b"/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length " + str(len(stream)).encode() + b" >>\nstream\n" + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H "
        b"/DescendantFonts [6 0 R] >>",
        b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light "
        b"/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> "
        b"/FontDescriptor 7 0 R >>",
        b"<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 "
        b"/FontBBox [-25 -254 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120 "
        b"/CapHeight 880 /StemV 93 >>",
    ]
    from atoms import _pdf_pages
    write_bytes(path, _pdf_pages.assemble(objects))
