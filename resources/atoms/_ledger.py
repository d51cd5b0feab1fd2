"""Ledger column detection: which ledger fields the header row names.

The header row is the first non-empty row of the first sheet, the same row
the pipeline reads the ledger by, so a detected map always matches a run.
"""
import os

from atoms import _standin as S

FORMATS = (".xlsx", ".xlsm", ".csv")


def detect(opts):
    path = opts.get("taizhang", "")
    if not path.strip():
        raise S.Refusal("缺少台账路径 --taizhang")
    if not os.path.isfile(path):
        raise S.Refusal(f"台账文件不存在：{path}")
    if not path.lower().endswith(FORMATS):
        raise S.Refusal(f"仅支持 .xlsx 或 .csv 台账：{path}")
    headers, rows = S.read_ledger(path)
    named = [h for h in headers if h]
    if not named:
        raise S.Refusal(f"台账没有表头行：{path}")
    cmap = S.column_map(named)
    used = set(cmap.values())
    return {
        "ok": True,
        "column_map": cmap,
        "headers": named,
        "rows": len(rows),
        "unmatched": [h for h in named if h not in used],
    }
