"""The stored correction rules of every domain (one JSON file per batch and
domain, "全局" for the global ones), and the table rules laid over freshly
built tables."""

import os

from atoms._base import batch_store
from atoms._base import case_store
from atoms._base import whole_files


GLOBAL = "全局"
EVERY = "*"

# The columns of each table that a rule may set (the case identifier is the key).
COLUMNS = {
    "basic": ("案件目录", "被告名称", "证件号码", "联系电话", "住址", "原告名称", "原告住所地", "法定代表人", "其他被告", "委托代理人"),
    "element": ("合同编号", "借款日期", "借款金额", "逾期本金", "逾期利息", "合同利率", "诉讼标的额"),
    "case": ("被告名称", "案由", "管辖依据", "管辖法院", "法院省份", "个案指定法院", "起诉状", "证据目录", "质检"),
}


# ---------------------------------------------------------------- rule store


def _rules_path(batch, domain):
    return os.path.join(batch_store.rules_dir(batch), f"{domain}_adjust.json")


def load(batch, domain):
    store = whole_files.read_json(_rules_path(batch, domain), None)
    if not isinstance(store, dict) or not isinstance(store.get("rules"), list):
        return {"next": 1, "rules": []}
    return store


def save(batch, domain, store):
    path = _rules_path(batch, domain)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    whole_files.write_json(path, store)


def stored_rules(batch, domain):
    return [r for r in load(batch, domain)["rules"] if isinstance(r, dict)]


# ---------------------------------------------------------------- tables


def overlay(out, tables):
    """Lay the stored rules over freshly built tables of output folder `out`;
    the cells a rule set, as (table, row number, column)."""
    record = batch_store.batch_of_output(out)
    scopes = [GLOBAL] + ([record["name"]] if record and record.get("name") != GLOBAL else [])
    ruled = set()
    for domain, rows in tables.items():
        if domain not in COLUMNS:
            continue
        rules = []
        for batch in scopes:
            own = stored_rules(batch, domain)
            rules += [r for r in own if r.get("party_id") == EVERY]
            rules += [r for r in own if r.get("party_id") != EVERY]
        for rule in rules:
            column, pid = rule.get("column"), rule.get("party_id")
            for n, row in enumerate(rows):
                if column in row and pid in (EVERY, row.get("案件识别码")):
                    row[column] = "" if rule.get("value") is None else _cell_text(rule.get("value"))
                    ruled.add((domain, n, column))
    return ruled


def _cell_text(value):
    return case_store.text_of(value)
