"""The first sheet of a workbook as rows of texts, each cell as the
spreadsheet program shows it where that matters to a ledger.

A spreadsheet stores a date as a day number and a percentage as a fraction;
what the cell means is in its number format (xl/styles.xml). So a cell
whose format is a date reads as "YYYY-MM-DD" (with " HH:MM:SS" when the
format shows a time as well, or the time alone), one whose format is a
percentage as the text shown ("15.4%" at one decimal place), and any other
number as its number ("32150.4", a currency sign or thousands separators of
the format left out). A string cell is text whatever it looks like: an
identity number typed as text keeps its leading zeros.

Standard library only, and nothing of the package: `read(path)` raises
NoSheet for a workbook without a worksheet and ValueError, with the reason,
for one it cannot read.
"""
import datetime
import decimal
import posixpath
import re
import xml.etree.ElementTree as ET
import zipfile


_MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
_RELS = "http://schemas.openxmlformats.org/package/2006/relationships"
_DOC_RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
_M = "{%s}" % _MAIN

# Built-in number formats that are dates or times, by id (an id below 164
# needs no entry in numFmts). 27-36 and 50-58 are the East Asian ones
# (yyyy"年"m"月"d"日", h"时"mm"分" ...).
_BUILTIN_DATES = (
    frozenset(range(14, 18)) | {22} | frozenset(range(27, 32)) | {36} | frozenset(range(50, 55)) | {57, 58}
)
_BUILTIN_TIMES = frozenset(range(18, 22)) | {45, 46, 47} | frozenset(range(32, 36)) | {55, 56}
_BUILTIN_DATETIMES = frozenset({22})
_BUILTIN_PERCENT = {9: 0, 10: 2}

# A number as a cell's <v> holds it.
_NUMBER = re.compile(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?")
_INTEGER = re.compile(r"[+-]?\d+")
_DAY_LIMIT = 2958465  # 9999-12-31 in the 1900 system


class NoSheet(ValueError):
    """The workbook holds no worksheet."""


# ---------------------------------------------------------------- formats


class Format:
    """What a number format makes of a number: "date" (with `date` and
    `time` telling which parts it shows), "percent" (with `places`), or
    "number"."""

    def __init__(self, kind, date=False, time=False, places=0):
        self.kind, self.date, self.time, self.places = kind, date, time, places


NUMBER = Format("number")


def _first_section(code):
    """The part of a format code for positive numbers (up to the first ";"
    outside quotes)."""
    quoted, escaped = False, False
    for i, ch in enumerate(code):
        if escaped:
            escaped = False
        elif ch == "\\" and not quoted:
            escaped = True
        elif ch == '"':
            quoted = not quoted
        elif ch == ";" and not quoted:
            return code[:i]
    return code


def _bare(section):
    """The format's own letters: without quoted text, escaped characters,
    fill and padding marks, or bracketed colours and locales (an elapsed
    [h], [mm] or [ss] is kept)."""
    out, i = [], 0
    while i < len(section):
        ch = section[i]
        if ch == '"':
            end = section.find('"', i + 1)
            i = len(section) if end < 0 else end + 1
        elif ch in "\\_*":
            i += 2
        elif ch == "[":
            end = section.find("]", i + 1)
            inner = section[i + 1 :] if end < 0 else section[i + 1 : end]
            if re.fullmatch(r"[hHmMsS]+", inner):
                out.append(inner)
            i = len(section) if end < 0 else end + 1
        else:
            out.append(ch)
            i += 1
    return "".join(out)


def format_of_code(code):
    """The Format of a format code as numFmts holds it."""
    bare = _bare(_first_section(code))
    if "%" in bare:
        places = re.search(r"\.([0#?]+)", bare.split("%", 1)[0])
        return Format("percent", places=len(places.group(1)) if places else 0)
    letters = bare.lower()
    if letters.strip() == "general" or "@" in letters:
        return NUMBER
    time = "h" in letters or "s" in letters
    # "m" is minutes beside h or s, a month otherwise.
    date = "y" in letters or "d" in letters or ("m" in letters and not time)
    if date or time:
        return Format("date", date=date, time=time)
    return NUMBER


def builtin_format(number_format_id):
    if number_format_id in _BUILTIN_PERCENT:
        return Format("percent", places=_BUILTIN_PERCENT[number_format_id])
    if number_format_id in _BUILTIN_DATETIMES:
        return Format("date", date=True, time=True)
    if number_format_id in _BUILTIN_DATES:
        return Format("date", date=True)
    if number_format_id in _BUILTIN_TIMES:
        return Format("date", time=True)
    return NUMBER


class Styles:
    """The number format of each cell style (the `s` of a cell) of a workbook."""

    def __init__(self, root=None):
        codes, self.style_formats = {}, []
        if root is not None:
            for fmt in root.iterfind(f"{_M}numFmts/{_M}numFmt"):
                try:
                    codes[int(fmt.get("numFmtId", ""))] = fmt.get("formatCode") or ""
                except ValueError:
                    continue
            for xf in root.iterfind(f"{_M}cellXfs/{_M}xf"):
                try:
                    number_format_id = int(xf.get("numFmtId") or 0)
                except ValueError:
                    number_format_id = 0
                code = codes.get(number_format_id)
                self.style_formats.append(
                    format_of_code(code) if code is not None else builtin_format(number_format_id)
                )

    def of(self, style):
        try:
            return self.style_formats[int(style or 0)]
        except (ValueError, IndexError):
            return NUMBER


# ---------------------------------------------------------------- values


def _plain(number):
    """A number's text without an exponent or a binary fraction's tail
    (0.1 + 0.2 stored as 0.30000000000000004 reads "0.3", as shown)."""
    value = float(number)
    if value != value or value in (float("inf"), float("-inf")):
        return str(number)
    text = format(value, ".15g")
    if "e" in text:
        text = format(decimal.Decimal(text), "f")
    return text


def number_text(raw):
    if _INTEGER.fullmatch(raw):
        return raw
    return _plain(decimal.Decimal(raw))


def percent_text(raw, places):
    value = (decimal.Decimal(raw) * 100).quantize(decimal.Decimal(1).scaleb(-places), decimal.ROUND_HALF_UP)
    return f"{value:f}%"


def date_text(raw, fmt, date1904):
    """The text of day number `raw`, or None when it is no day a spreadsheet shows."""
    serial = decimal.Decimal(raw)
    if serial < 0 or serial > _DAY_LIMIT:
        return None
    days = int(serial)
    seconds = int(((serial - days) * 86400).to_integral_value(decimal.ROUND_HALF_UP))
    # A time rounded up to midnight is the next day only where the format
    # shows the time; a date alone is the day the time falls in.
    if seconds >= 86400:
        days, seconds = (days + 1, 0) if fmt.time else (days, 0)
    clock = f"{seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"
    if not fmt.date:
        return clock
    if date1904:
        day = (datetime.date(1904, 1, 1) + datetime.timedelta(days=days)).isoformat()
    elif days == 60:
        day = "1900-02-29"  # the day 1900 never had, which the 1900 system counts
    elif days == 0:
        day = "1900-01-00"
    else:
        day = (datetime.date(1899, 12, 31 if days < 60 else 30) + datetime.timedelta(days=days)).isoformat()
    return f"{day} {clock}" if fmt.time else day


def _iso_date_text(raw):
    """A date cell (t="d") holds an ISO 8601 date, with or without a time."""
    day, _, clock = raw.partition("T")
    clock = clock[:8]
    return day if not clock or clock.strip("0:") == "" else f"{day} {clock}"


def _string(node):
    """The text of a shared or inline string: its runs, not their phonetic guides."""
    if node is None:
        return ""
    parts = [node.findtext(f"{_M}t") or ""]
    parts += [r.findtext(f"{_M}t") or "" for r in node.iterfind(f"{_M}r")]
    return "".join(parts)


class Cells:
    """The value of each cell of a workbook as its text."""

    def __init__(self, shared, styles, date1904):
        self.shared, self.styles, self.date1904 = shared, styles, date1904

    def text(self, cell):
        kind = cell.get("t") or "n"
        if kind == "inlineStr":
            return _string(cell.find(f"{_M}is"))
        raw = (cell.findtext(f"{_M}v") or "").strip() if kind != "str" else cell.findtext(f"{_M}v") or ""
        if kind == "s":
            try:
                return self.shared[int(raw)]
            except (ValueError, IndexError):
                return ""
        if kind == "b":
            return {"1": "TRUE", "0": "FALSE"}.get(raw, raw)
        if kind == "d":
            return _iso_date_text(raw)
        if kind != "n" or not _NUMBER.fullmatch(raw):
            return raw  # a formula's text, an error such as #N/A
        fmt = self.styles.of(cell.get("s"))
        if fmt.kind == "date":
            return date_text(raw, fmt, self.date1904) or number_text(raw)
        if fmt.kind == "percent":
            return percent_text(raw, fmt.places)
        return number_text(raw)


# ---------------------------------------------------------------- the book


def _column_index(ref):
    letters = re.match(r"[A-Z]+", ref or "")
    if not letters:
        return None
    n = 0
    for ch in letters.group(0):
        n = n * 26 + ord(ch) - 64
    return n - 1


def _part(book, name):
    try:
        return ET.fromstring(book.read(name))
    except KeyError:
        return None


def _relations(book, part):
    """{relation id: (type, part name)} of a part's relationships."""
    folder, base = posixpath.split(part)
    rels = _part(book, posixpath.join(folder, "_rels", base + ".rels"))
    found = {}
    for rel in rels.iterfind(f"{{{_RELS}}}Relationship") if rels is not None else ():
        target = rel.get("Target") or ""
        name = (
            target.lstrip("/")
            if target.startswith("/")
            else posixpath.normpath(posixpath.join(folder, target))
        )
        found[rel.get("Id")] = (rel.get("Type") or "", name)
    return found


def _by_type(relations, kind, default):
    return next((name for rtype, name in relations.values() if rtype.endswith("/" + kind)), default)


def _first_sheet(book, workbook, relations):
    """The part name of the workbook's first worksheet, in the order its tabs show."""
    for sheet in workbook.iterfind(f"{_M}sheets/{_M}sheet") if workbook is not None else ():
        rtype, name = relations.get(sheet.get(f"{{{_DOC_RELS}}}id"), ("", ""))
        if rtype.endswith("/worksheet"):
            return name
    numbered = [n for n in book.namelist() if re.fullmatch(r"xl/worksheets/sheet\d+\.xml", n)]
    if not numbered:
        return None
    return min(numbered, key=lambda n: int(re.search(r"(\d+)\.xml$", n).group(1)))


def read(source):
    """The rows of the first sheet of the workbook `source` (a path or a
    binary file), each a list of texts up to its last cell. A damaged
    workbook raises ValueError; a failed read its OSError."""
    try:
        with zipfile.ZipFile(source) as book:
            workbook = _part(book, "xl/workbook.xml")
            relations = _relations(book, "xl/workbook.xml")
            pr = workbook.find(f"{_M}workbookPr") if workbook is not None else None
            date1904 = pr is not None and (pr.get("date1904") or "").lower() in ("1", "true")
            strings = _part(book, _by_type(relations, "sharedStrings", "xl/sharedStrings.xml"))
            shared = [_string(si) for si in strings.iterfind(f"{_M}si")] if strings is not None else []
            styles = Styles(_part(book, _by_type(relations, "styles", "xl/styles.xml")))
            name = _first_sheet(book, workbook, relations)
            sheet = _part(book, name) if name else None
            if sheet is None:
                raise NoSheet()
    except (EOFError, NotImplementedError, RuntimeError, zipfile.BadZipFile, ET.ParseError) as exc:
        raise ValueError(str(exc))
    cells = Cells(shared, styles, date1904)
    table = []
    for row in sheet.iter(f"{_M}row"):
        values, last = {}, -1
        for c in row.iterfind(f"{_M}c"):
            col = _column_index(c.get("r"))
            last = last + 1 if col is None else col
            values[last] = cells.text(c)
        if values:
            table.append([values.get(i, "") for i in range(max(values) + 1)])
    return table
