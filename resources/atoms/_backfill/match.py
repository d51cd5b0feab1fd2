"""Matching stamped scans to the cases of a batch, for atoms.backfill.

By file name (a debtor's name or contract number in it) and, when asked, by
the first page's text. No model: only PDFs with a text layer, as the
stand-in's own PDF writer makes them, can be read; anything else gets a
`vlm_error`.
"""
import os
import re

from atoms._base import causes
from atoms._base import whole_files


# Document types the rows use, in the page's order, and words that name them
# in a file name or a first page.
DOC_TYPES = ("授权委托书", "民事起诉状", "律师事务所所函", "送达地址确认书", "身份证", "身份核查", "营业执照", "借款合同", "还款明细", "催收记录", "其他")
_TYPE_WORDS = (
    ("起诉状", "民事起诉状"),
    ("诉状", "民事起诉状"),
    ("委托", "授权委托书"),
    ("所函", "律师事务所所函"),
    ("送达地址", "送达地址确认书"),
    ("身份核查", "身份核查"),
    ("身份证", "身份证"),
    ("营业执照", "营业执照"),
    ("合同", "借款合同"),
    ("还款", "还款明细"),
    ("流水", "还款明细"),
    ("催收", "催收记录"),
)
SHORT_NAMES = {"授权委托书": "委托书", "民事起诉状": "诉状", "起诉状": "诉状", "律师事务所所函": "所函", "所函": "所函", "送达地址确认书": "送达地址确认书"}
PDF_HEAD_BYTES = 1 << 20


def doc_type_of(text):
    for word, kind in _TYPE_WORDS:
        if word in text:
            return kind
    return "未知"


def extension(name):
    dot = name.rfind(".")
    return name[dot:] if dot >= 0 else ""


def target_filename(filename, doc_type, action):
    if action == "add":
        return filename
    ext = extension(filename)
    stem = SHORT_NAMES.get(doc_type) or doc_type or (filename[: -len(ext)] if ext else filename)
    return stem + ext


def matches(text, cases):
    """[(case, reason)] for every case whose debtor's name or contract number occurs in `text`."""
    found = []
    for case in cases:
        if case["name"] and case["name"] in text:
            found.append((case, "含被告姓名「" + case["name"] + "」"))
        elif case["contract"] and case["contract"] in text:
            found.append((case, "含合同编号「" + case["contract"] + "」"))
    return found


def first_page_text(path):
    """(text, error) of a scan's first page, read from its PDF text layer."""
    if not path.lower().endswith(".pdf"):
        return "", "图片扫描件无文本层，未配置本地视觉模型，无法识别"
    try:
        with whole_files.open_read(path) as f:
            data = f.read(PDF_HEAD_BYTES)
    except OSError as exc:
        return "", f"读取失败：{causes.cause_of(exc)}"
    if not data.startswith(b"%PDF"):
        return "", "不是 PDF 文件"
    # The first content stream: the writer puts one page's text there.
    stream = re.search(rb"stream\r?\n(.*?)\r?\nendstream", data, re.S)
    if not stream:
        return "", "PDF 无文本层，无法识别"
    parts = []
    for hexs in re.findall(rb"<([0-9A-Fa-f]+)>\s*Tj", stream.group(1)):
        try:
            parts.append(bytes.fromhex(hexs.decode("ascii")).decode("utf-16-be"))
        except (ValueError, UnicodeDecodeError):
            continue
    for plain in re.findall(rb"\(((?:[^()\\]|\\.)*)\)\s*Tj", stream.group(1)):
        parts.append(plain.decode("latin-1"))
    if not parts:
        return "", "PDF 无文本层，无法识别"
    return "\n".join(parts), ""


def scan_row(path, cases, use_vlm, on_vlm=None):
    """The plan row of one scan, or the unmatched entry of one (second item)."""
    filename = os.path.basename(path)
    kind = doc_type_of(filename)
    found = matches(filename, cases)
    method, confidence, vlm_error, proof = "filename", 0.95, "", ""
    if not found and use_vlm:
        if on_vlm:
            on_vlm(filename)
        text, vlm_error = first_page_text(path)
        if text:
            found = matches(text, cases)
            if kind == "未知":
                kind = doc_type_of(text.split("\n", 1)[0]) if text else kind
                if kind == "未知":
                    kind = doc_type_of(text)
            method, confidence = "vlm", 0.85
    if not found:
        entry = {
            "file": path,
            "filename": filename,
            "doc_type": kind,
            "vlm": {"证明事项": proof},
            "vlm_error": vlm_error,
        }
        return None, entry
    if len(found) > 1:
        confidence = 0.5
    kind = kind if kind != "未知" else "其他"
    action = "replace" if kind in SHORT_NAMES else "add"
    case = found[0][0]
    row = {
        "file": path,
        "filename": filename,
        "party_id": case["party_id"],
        "party_name": case["name"],
        "doc_type": kind,
        "action": action,
        "match_method": method,
        "confidence": confidence,
        "candidates": [
            {"party_id": c["party_id"], "party_name": c["name"], "reason": why} for c, why in found
        ],
        "target_filename": target_filename(filename, kind, action),
        "证明事项": proof,
    }
    if vlm_error:
        row["vlm_error"] = vlm_error
    return row, None
