"""The three case tables and the jurisdiction report of a batch output folder.

Each table is built from the case data files as the steps leave them:
基本信息 from basic.json, 要素信息 from the loan elements of index.json (else
basic.json), 诉讼案件 from basic.json with the court of jurisdiction.json and
the documents found, 管辖报告 from jurisdiction.json. A table that a module
of the real package wrote into the output folder itself (`<name>.xlsx`) is
taken as it is.
"""
import os

from atoms import _case as C

TABLES = ("基本信息", "要素信息", "诉讼案件", "管辖报告")
ELEMENTS = ("合同编号", "借款日期", "借款金额", "逾期本金", "逾期利息", "合同利率")


def _case_files(output, party_id):
    folder = os.path.join(output, "files", party_id)

    def read(name):
        try:
            return C.load(os.path.join(folder, name))
        except Exception:  # a damaged file leaves its case out of that table
            return None
    return read("basic.json"), read("index.json"), read("jurisdiction.json"), read("checks.json")


def _flat(value):
    if isinstance(value, dict):
        import json
        return json.dumps(value, ensure_ascii=False)
    return C.join_list(value)


def _basic(cases):
    headers, rows = ["案件识别码"], []
    for party_id, basic, _index, _jur, _checks in cases:
        if basic is None:
            continue
        for key, value in basic.items():
            if key not in headers and not isinstance(value, dict):
                headers.append(key)
        rows.append({**{k: _flat(v) for k, v in basic.items()}, "案件识别码": party_id})
    return headers, rows


def _elements(cases):
    headers, rows = ["案件识别码", "被告名称", *ELEMENTS], []
    for party_id, basic, index, _jur, _checks in cases:
        loan = (index or {}).get("借款")
        source = loan if isinstance(loan, dict) else basic
        if source is None:
            continue
        name = (basic or index or {}).get("被告名称", "")
        rows.append({"案件识别码": party_id, "被告名称": _flat(name),
                     **{k: _flat(source.get(k, "")) for k in ELEMENTS}})
    return headers, rows


def _selection(jur):
    selection = (jur or {}).get("selection")
    return selection if isinstance(selection, dict) else {}


def _litigation(output, cases):
    headers = ["案件识别码", "被告名称", "原告名称", "管辖依据", "管辖法院", "起诉状", "证据目录", "预检"]
    rows = []
    for party_id, basic, _index, jur, checks in cases:
        if basic is None:
            continue
        docs = C.case_documents(output, party_id)
        precheck = (checks or {}).get("precheck")
        rows.append({
            "案件识别码": party_id, "被告名称": _flat(basic.get("被告名称", "")),
            "原告名称": _flat(basic.get("原告名称", "")),
            "管辖依据": _flat(_selection(jur).get("basis", "")),
            "管辖法院": _flat(_selection(jur).get("court", "")),
            "起诉状": "、".join(n for f, n in docs if f == "民事起诉状"),
            "证据目录": "、".join(n for f, n in docs if f == "证据目录" and n.endswith(".pdf")),
            "预检": _flat(precheck.get("status", "")) if isinstance(precheck, dict) else "",
        })
    return headers, rows


def _jurisdiction(cases):
    headers = ["案件识别码", "被告名称", "管辖依据", "管辖法院", "省份", "来源", "标记", "是否回退",
               "回退原因", "理由", "分析"]
    rows = []
    for party_id, basic, _index, jur, _checks in cases:
        if jur is None:
            continue
        sel = _selection(jur)
        rows.append({
            "案件识别码": party_id, "被告名称": _flat((basic or {}).get("被告名称", "")),
            "管辖依据": _flat(sel.get("basis", "")), "管辖法院": _flat(sel.get("court", "")),
            "省份": _flat(sel.get("province", "")), "来源": _flat(sel.get("source", "")),
            "标记": _flat(sel.get("flags", [])), "是否回退": "是" if sel.get("fallback") else "否",
            "回退原因": _flat(sel.get("fallback_reason", "")), "理由": _flat(sel.get("reasoning", "")),
            "分析": _flat(jur.get("analysis", "")),
        })
    return headers, rows


def workbooks(output):
    """{table name: .xlsx bytes} for every table that has rows or a file of its own."""
    from atoms import _xlsx
    cases = [(pid, *_case_files(output, pid)) for pid in C.case_ids(output)]
    built = {"基本信息": _basic(cases), "要素信息": _elements(cases),
             "诉讼案件": _litigation(output, cases), "管辖报告": _jurisdiction(cases)}
    out = {}
    for name in TABLES:
        own = os.path.join(output, name + ".xlsx")
        if os.path.isfile(own) and not os.path.islink(own):
            with open(own, "rb") as f:
                out[name] = f.read()
            continue
        headers, rows = built[name]
        if rows:
            out[name] = _xlsx.workbook_bytes(name, headers, [[r.get(h, "") for h in headers] for r in rows])
    return out
