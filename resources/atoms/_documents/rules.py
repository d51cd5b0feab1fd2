"""Corrections of a case's documents: the complaint (domain complaint), the
evidence catalogue (evidence) and the materials list (material), shared by
atoms.complaint_adjust, atoms.dir_adjust and atoms.material_adjust.

Rules are kept per batch and under "全局" in the same store as the table
rules (list, revoke, clear and export are theirs). A rule names files by
name: the whole name, the name without its extension, or a part of it, so
the rules of a batch fit every case. Global rules are laid first, the
batch's after them: the batch's win.

    preview  complaint: the .docx text with 替换文案 simulated
             evidence:  the catalogue rows with the rules applied
             material:  the case's real files, grouped, with the rules applied
    chat     the phrase grammar of _documents/grammar.py
    apply    stores the rules; material renames, splits and upload flags
             are carried out on the case's files at once (_documents/files.py),
             renames stored as rules too, for the split to lay again

The complaint and catalogue steps lay the rules over what they write.
"""
import json
import os
import re
import time
import zipfile

from atoms._base import amounts
from atoms._base import case_store
from atoms._base import discovery
from atoms._base import flags
from atoms._base import json_text
from atoms._base import name_checks
from atoms._base import state_files
from atoms._base import stdout_lines
from atoms._base import whole_files
from atoms._base.refusal import Refusal
from atoms._corrections import rule_actions
from atoms._documents import files as doc_files
from atoms._documents import grammar as doc_grammar
from atoms._documents import targets as doc_targets
from atoms._tables import rule_store
from atoms._tables.batch_facts import CATEGORIES


EVERY = "*"
# Material operations carried out on the case's files at once. A rename is
# stored as a rule as well, which the split lays over the files it copies
# again; the splits are not (a rerun loses their files) and the upload flags
# stay on the case's index, which the split keeps.
PHYSICAL = ("改名", "拆分合并", "拆分抽页", "不上传", "恢复上传")
STORED = ("改名",)
DOC_LEVELS = (("诉状", "必要"), ("起诉状", "必要"), ("所函", "重要"), ("送达地址确认书", "重要"))
IDENTITY_WORDS = ("身份证", "身份证明", "营业执照", "身份核查")
POWER_WORDS = ("委托书", "授权委托")
EVIDENCE_CATEGORIES = ("借款合同", "还款流水", "逾期查询单", "催收记录")
# The category of a complaint put back among the materials (atoms.backfill).
COMPLAINT = "民事起诉状"


# ---------------------------------------------------------------- rules


def rules_for(batch, domain, party_id=None, extra=()):
    """The rules laid over a case: global first, then the batch's, then `extra`
    (proposed, not stored); each for every case or this one."""
    scopes = [rule_store.GLOBAL] + ([batch] if batch and batch != rule_store.GLOBAL else [])
    found = []
    for scope in scopes:
        found += rule_store.stored_rules(scope, domain)
    found += list(extra)
    return [r for r in found if r.get("party_id") in (None, "", EVERY, party_id)]


def _add_rule(store, op, source):
    rule = {k: v for k, v in op.items() if k not in ("id", "source", "old")}
    rule["id"] = str(store.get("next", 1))
    rule["source"] = source
    rule["created"] = time.time()
    store["next"] = int(store.get("next", 1)) + 1
    store["rules"].append(rule)


def _operations(domain, text):
    ops = json_text.parsed(text, list, "operations 不是合法 JSON: ", "operations 须为数组")
    for op in ops:
        if not isinstance(op, dict) or op.get("type") not in doc_grammar.TYPES[domain]:
            raise Refusal(f"不支持的操作（可用：{'、'.join(doc_grammar.TYPES[domain])}）: {json_text.compact(op)}")
        names = doc_targets.targets(op)
        if not names or not all(isinstance(t, str) and t.strip() for t in names):
            raise Refusal(f"操作缺少 target: {json_text.compact(op)}")
        pid = op.get("party_id")
        if pid not in (None, "", EVERY):
            name_checks.check_new_name(pid, "案件识别码")
    return ops


# ---------------------------------------------------------------- complaint


def docx_paragraphs(path):
    try:
        with whole_files.open_read(path) as f, zipfile.ZipFile(f) as z:
            xml = z.read("word/document.xml").decode("utf-8")
    except (OSError, KeyError, zipfile.BadZipFile, UnicodeDecodeError):
        return []
    out = []
    for par in re.findall(r"<w:p[ >].*?</w:p>", xml, re.S):
        text = "".join(re.findall(r"<w:t(?: [^>]*)?>(.*?)</w:t>", par, re.S))
        out.append(text.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&"))
    return out


def complaint_paragraphs(batch, party_id, paragraphs):
    """The complaint's paragraphs with every rule laid over them (the complaint step's view)."""
    out = list(paragraphs)
    for rule in rules_for(batch, "complaint", party_id):
        kind, target = rule.get("type"), rule.get("target")
        value = case_store.text_of(rule.get("value"))
        if not isinstance(target, str) or not target:
            continue
        if kind == "替换文案":
            out = [p.replace(target, value) for p in out]
        elif kind == "删除段落":
            out = [p for p in out if target not in p]
        elif kind == "增加段落":
            at = next((i for i, p in enumerate(out) if target in p), None)
            if at is not None:
                out.insert(at + 1, value)
        elif kind == "改诉请金额":
            # Written as the complaint writes its other amounts, whatever
            # unit the value came with.
            amount = amounts.amount_text(rule.get("value"))
            claim = re.compile("(" + re.escape(target) + r")[0-9,.（）()待补]+(元)")
            out = [
                claim.sub(lambda m: m.group(1) + amount + m.group(2), p) if target in p and "判令" in p else p
                for p in out
            ]
        elif kind == "纠正提取值":
            out = [re.sub(r"(" + re.escape(target) + r"[：:])[^，,；;。\s]*", r"\g<1>" + value, p) for p in out]
    return out


def complaint_preview(out, batch, party_id):
    case_store.case_folder(out, party_id)
    path = case_store.document_path(out, case_store.COMPLAINTS, ".docx", party_id)
    if not path:
        return {"ok": True, "path": None, "text": "", "matched": [], "need_regen": [], "warnings": []}
    text = "\n".join(docx_paragraphs(path))
    written = os.path.getmtime(path)
    matched, need = [], []
    for rule in rules_for(batch, "complaint", party_id):
        if rule.get("type") == "替换文案":
            target = rule.get("target")
            if isinstance(target, str) and target and target in text:
                text = text.replace(target, case_store.text_of(rule.get("value")))
                matched.append(rule)
        elif float(rule.get("created") or 0) > written:
            need.append(rule)
    return {"ok": True, "path": path, "text": text, "matched": matched, "need_regen": need, "warnings": []}


# ---------------------------------------------------------------- evidence catalogue


def is_complaint(material):
    """Whether a registered material is the case's complaint (诉状, 起诉状,
    民事起诉状, stamped or not), which its own catalogue never lists."""
    name = case_store.text_of(material.get("文件") or material.get("文件名"))
    return material.get("类别") == COMPLAINT or "诉状" in os.path.splitext(name)[0]


def catalogue_rows(batch, party_id, materials, extra=()):
    """(rows, excluded names) of the catalogue: `materials` (index entries in
    catalogue order) with the rules laid over them."""
    rows = [
        {
            "文件名": m.get("文件") or m.get("文件名") or "",
            "证明事项": m.get("证明目的") or "",
            "source": "默认",
            "rule_id": "",
            "_m": m,
        }
        for m in materials
        if not m.get("不上传") and not is_complaint(m)
    ]
    excluded = []
    for rule in rules_for(batch, "evidence", party_id, extra):
        kind, rid = rule.get("type"), rule.get("id", "")
        names = doc_targets.targets(rule)
        picked = [r for r in rows if any(doc_targets.hits(t, r["文件名"]) for t in names)]
        if kind == "排除":
            excluded += [r["文件名"] for r in picked if r["文件名"] not in excluded]
        elif kind == "恢复":
            excluded = [n for n in excluded if not any(doc_targets.hits(t, n) for t in names)]
        elif kind in ("证明事项", "改名"):
            for r in picked:
                r["证明事项" if kind == "证明事项" else "文件名"] = case_store.text_of(rule.get("value"))
                r["source"], r["rule_id"] = "已调整", rid
        elif kind == "合并" and len(picked) >= 2:
            first = rows.index(picked[0])
            merged = {
                "文件名": case_store.text_of(rule.get("value")) or picked[0]["文件名"],
                "成员": [r["文件名"] for r in picked],
                "证明事项": case_store.text_of(rule.get("证明事项")) or picked[0]["证明事项"],
                "source": "已调整",
                "rule_id": rid,
                "_m": picked[0]["_m"],
            }
            rows = [r for r in rows if r not in picked]
            rows.insert(first, merged)
        elif kind == "顺序":
            order = rule.get("value") if isinstance(rule.get("value"), list) else names
            front = []
            for name in order:
                front += [r for r in rows if doc_targets.hits(name, r["文件名"]) and r not in front]
            rows = front + [r for r in rows if r not in front]
            for r in front:
                r["source"], r["rule_id"] = "已调整", rid
    kept = [r for r in rows if r["文件名"] not in excluded]
    for i, r in enumerate(kept, 1):
        r["序号"] = i
    return kept, excluded


def evidence_preview(out, batch, party_id):
    folder = case_store.case_folder(out, party_id)
    index = case_store.load_index(folder)
    if index is None:
        return {"ok": True, "rows": [], "excluded": [], "warnings": ["案件尚未完成材料识别（缺少 index.json）"]}
    rows, excluded = catalogue_rows(batch, party_id, catalogue_order(index.get("材料") or []))
    return {
        "ok": True,
        "rows": [{k: v for k, v in r.items() if k != "_m"} for r in rows],
        "excluded": [{"filename": n} for n in excluded],
        "warnings": [],
    }


# ---------------------------------------------------------------- materials


def material_category(name, registered):
    for word, level in DOC_LEVELS:
        if os.path.splitext(name)[0] == word or name.startswith(word + "."):
            return "文书", level
    if any(w in name for w in POWER_WORDS):
        return "委托手续及证明材料", ""
    kind = registered.get("类别") if registered else ""
    if kind == "身份证明" or any(w in name for w in IDENTITY_WORDS):
        return "原被告身份证明材料", ""
    if kind in EVIDENCE_CATEGORIES:
        return "证据目录及证据", ""
    return "其他材料", ""


def material_rows(out, batch, party_id):
    folder = case_store.case_folder(out, party_id)
    index = case_store.load_index(folder) or {}
    registered = {m.get("文件"): m for m in index.get("材料") or [] if isinstance(m, dict)}
    flagged = case_store.not_uploaded(index)

    purposes = {cat: why for _key, cat, why in CATEGORIES}
    rows = []
    for entry in discovery.material_files(folder):
        if not case_store.is_material(entry.name):
            continue
        m = registered.get(entry.name)
        category, level = material_category(entry.name, m)
        rows.append(
            {
                "文件名": entry.name,
                "文件": entry.name,
                "证明事项": (m or {}).get("证明目的") or purposes.get((m or {}).get("类别"), "证明案件相关事实"),
                "source": "默认",
                "rule_id": "",
                "类别": category,
                "文书级别": level,
                "AI识别": m is None and category == "其他材料",
                "不上传": entry.name in flagged,
            }
        )
    excluded = []
    for rule in rules_for(batch, "material", party_id):
        kind, names = rule.get("type"), doc_targets.targets(rule)
        picked = [r for r in rows if any(doc_targets.hits(t, r["文件名"]) for t in names)]
        if kind == "排除":
            excluded += [r["文件名"] for r in picked if r["文件名"] not in excluded]
        elif kind == "恢复":
            excluded = [n for n in excluded if not any(doc_targets.hits(t, n) for t in names)]
        elif kind == "证明事项":
            for r in picked:
                r["证明事项"], r["source"], r["rule_id"] = (
                    case_store.text_of(rule.get("value")),
                    "已调整",
                    rule.get("id", ""),
                )
        elif kind == "改名":
            for r in rows:
                source = (registered.get(r["文件"]) or {}).get(doc_files.RENAMED_FROM)
                if isinstance(source, str) and doc_files.rule_name(rule, source) == r["文件"]:
                    r["source"], r["rule_id"] = "已调整", rule.get("id", "")
    kept = [r for r in rows if r["文件名"] not in excluded]
    for i, r in enumerate(kept, 1):
        r["序号"] = i
    return {"ok": True, "rows": kept, "excluded": [{"filename": n} for n in excluded], "warnings": []}


# ---------------------------------------------------------------- actions

PREVIEWS = {"complaint": complaint_preview, "evidence": evidence_preview, "material": material_rows}


def preview(domain, opts):
    flags.require(opts, ("batch", "party-id"))
    batch = name_checks.check_name(opts["batch"], "批次名")
    if batch == rule_store.GLOBAL:
        raise Refusal("全局模式没有案件预览")
    out = case_store.batch_output(batch)
    return PREVIEWS[domain](out, batch, name_checks.check_name(opts["party-id"], "案件识别码"))


def chat(domain, opts):
    flags.require(opts, ("batch", "message"))
    batch = name_checks.check_name(opts["batch"], "批次名")
    stdout_lines.say(f"[{domain}_adjust] 解析：{opts['message']}")
    ops = doc_grammar.PARSERS[domain](opts["message"])
    if not ops:
        return {
            "ok": True,
            "reply": "没有看懂这条调整。可以这样说：" + doc_grammar.FORMS[domain],
            "operations": [],
            "warnings": [],
        }
    reply = f"理解为 {len(ops)} 项调整，确认后点「应用此操作」保存。"
    result = {"ok": True, "reply": reply, "operations": ops, "warnings": []}
    pid = opts.get("party-id") or ""
    if domain == "evidence" and pid and batch != rule_store.GLOBAL:
        result["preview"] = _simulated_evidence(batch, pid, ops)
    return result


def _simulated_evidence(batch, pid, ops):
    """The catalogue as it would read with `ops` stored as batch rules."""
    out = case_store.batch_output(batch)
    index = case_store.load_index(case_store.case_folder(out, pid)) or {}
    extra = [dict(op, id=f"待定{i}") for i, op in enumerate(ops, 1)]
    rows, excluded = catalogue_rows(batch, pid, catalogue_order(index.get("材料") or []), extra)
    return {
        "rows": [{k: v for k, v in r.items() if k != "_m"} for r in rows],
        "excluded": [{"filename": n} for n in excluded],
        "warnings": [],
    }


def apply(domain, opts):
    flags.require(opts, ("batch", "operations"))
    batch = name_checks.check_name(opts["batch"], "批次名")
    ops = _operations(domain, opts["operations"])
    source = opts.get("message") or "对话调整"
    result = {"ok": True, "applied": 0, "warnings": [], "split_results": []}
    physical = [op for op in ops if domain == "material" and op["type"] in PHYSICAL]
    # A global rename has no case files to act on now: it is a rule only.
    done = [op for op in physical if not (batch == rule_store.GLOBAL and op["type"] in STORED)]
    kept = [op for op in ops if op not in physical or op["type"] in STORED]
    if done:
        result.update(doc_files.carry_out(batch, opts, done))
    with state_files.locked():
        store = rule_store.load(batch, domain)
        for op in kept:
            _add_rule(store, _scoped(op, opts) if op in done else op, source)
        rule_store.save(batch, domain, store)
    result["applied"] = len([op for op in kept if op not in done]) + result.pop("_done", 0)
    result["total_rules"] = len(store["rules"])
    return result


def _scoped(op, opts):
    """A rule of an operation carried out at once holds where it was carried
    out: in the one case applied to, unless it names its cases itself, or in
    every case of the batch (`--scope batch`)."""
    if opts.get("scope") == "batch" or op.get("party_id") not in (None, ""):
        return op
    return dict(op, party_id=opts.get("party-id") or "")


def import_rules(domain, opts):
    return rule_actions.import_rules(
        domain, opts, check=lambda rule: _operations(domain, json.dumps([rule])), add=_add_rule
    )


HANDLERS = {
    "chat": chat,
    "apply": apply,
    "preview": preview,
    "import": import_rules,
    "list": lambda d, o: rule_actions.list_rules(d, o),
    "revoke": lambda d, o: rule_actions.revoke(d, o),
    "clear": lambda d, o: rule_actions.clear(d, o),
    "export": lambda d, o: rule_actions.export(d, o),
}


def run(domain, argv):
    """One correction action of document domain `domain`; a refusal is a normal result."""
    try:
        action, opts = flags.parse(argv, actions=rule_actions.ACTIONS)
        return HANDLERS[action](domain, opts)
    except Refusal as refusal:
        return {"ok": False, "error": str(refusal), "_exit_zero": True}


def catalogue_order(materials):
    """Registered materials in catalogue order (by category), each with its purpose."""
    rank = [cat for _key, cat, _why in CATEGORIES]
    purposes = {cat: why for _key, cat, why in CATEGORIES}
    listed = [
        {**m, "证明目的": m.get("证明目的") or purposes.get(m.get("类别"), "证明案件相关事实")}
        for m in materials
        if isinstance(m, dict)
    ]
    return sorted(listed, key=lambda m: rank.index(m.get("类别")) if m.get("类别") in rank else len(rank))
