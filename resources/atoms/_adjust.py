"""Plain-language corrections of the three case tables (基本信息, 要素信息,
诉讼案件), shared by atoms.basic_adjust, atoms.element_adjust and
atoms.case_adjust.

    chat   --batch B --message M [--history H] [--party-id P]
    apply  --batch B --operations OPS [--message M] [--party-id P] [--scope S]
    list   --batch B
    revoke --batch B --rule-id ID
    clear  --batch B
    export --batch B --out PATH
    import --batch B --from PATH --mode merge|replace
    preview --batch B --party-id P   (refused: the tables come from the dashboard)

`chat` reads a small fixed phrase grammar, no language model:
"把{案件识别码}的{列}改成{值}", "把全部案件的{列}改成{值}" and, with --party-id,
"把{列}改成{值}". Rules are kept per batch and under "全局" in the state
folder (ids are texts), one per case and column: a newer rule for the same
cell replaces the older one. They are laid over the tables whenever the
tables are built (dashboard, exports): global rules first, then the batch's,
and within each the rules for every case ("*") before those for one case. So
a rule wins over a parties edit, and a revoke brings back the case data's
own value. Export and import write and read a small YAML file.

Refusals are normal results (`ok` false, exit 0), shown by the page.
"""
import json
import os
import re

from atoms import _standin as S

GLOBAL = "全局"
EVERY = "*"
OP_TYPE = "改值"
ACTIONS = {
    "chat": (("batch", "message", "history", "party-id"), ()),
    "apply": (("batch", "operations", "message", "party-id", "scope"), ()),
    "list": (("batch",), ()),
    "revoke": (("batch", "rule-id"), ()),
    "clear": (("batch",), ()),
    "export": (("batch", "out"), ()),
    "import": (("batch", "from", "mode"), ()),
    "preview": (("batch", "party-id"), ()),
}
# The columns of each table that a rule may set (the case identifier is the key).
COLUMNS = {
    "basic": ("案件目录", "被告名称", "证件号码", "联系电话", "住址", "原告名称", "原告住所地", "法定代表人", "其他被告", "委托代理人"),
    "element": ("合同编号", "借款日期", "借款金额", "逾期本金", "逾期利息", "合同利率", "诉讼标的额"),
    "case": ("被告名称", "案由", "管辖依据", "管辖法院", "法院省份", "个案指定法院", "起诉状", "证据目录", "质检"),
}
FORMS = "「把{案件识别码}的{列}改成{值}」「把全部案件的{列}改成{值}」，或在案件内「把{列}改成{值}」"
_ALL = re.compile(r"把\s*(?:全部案件|所有案件)\s*的\s*(?P<col>.+?)\s*改成\s*(?P<val>.*)", re.S)
_ONE = re.compile(r"把\s*(?P<pid>[^\s的]+?)\s*的\s*(?P<col>[^的]+?)\s*改成\s*(?P<val>.*)", re.S)
_HERE = re.compile(r"把\s*(?P<col>[^的]+?)\s*改成\s*(?P<val>.*)", re.S)
_QUOTES = (("「", "」"), ("“", "”"), ('"', '"'), ("'", "'"))


# ---------------------------------------------------------------- rule store


def _rules_path(batch, domain):
    from atoms import batch as B

    return os.path.join(B.rules_dir(batch), f"{domain}_adjust.json")


def _load(batch, domain):
    store = S.read_json(_rules_path(batch, domain), None)
    if not isinstance(store, dict) or not isinstance(store.get("rules"), list):
        return {"next": 1, "rules": []}
    return store


def _save(batch, domain, store):
    path = _rules_path(batch, domain)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    S.write_json(path, store)


def _key(rule):
    return (rule.get("party_id"), rule.get("column"))


def _add(store, op, source):
    """Store `op` as a rule with a fresh id; one rule per cell."""
    store["rules"] = [r for r in store["rules"] if _key(r) != _key(op)]
    rule = {k: v for k, v in op.items() if k not in ("id", "source")}
    rule["id"] = str(store.get("next", 1))
    rule["source"] = source
    store["next"] = int(store.get("next", 1)) + 1
    store["rules"].append(rule)


def stored_rules(batch, domain):
    return [r for r in _load(batch, domain)["rules"] if isinstance(r, dict)]


# ---------------------------------------------------------------- tables


def overlay(out, tables):
    """Lay the stored rules over freshly built tables of output folder `out`;
    the cells a rule set, as (table, row number, column)."""
    from atoms.inspect import batch_of_output

    record = batch_of_output(out)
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
    from atoms import _case as C

    return C.text_of(value)


def _current(batch, domain, pid):
    """The table row of case `pid` as the dashboard shows it, or None."""
    if batch == GLOBAL or pid == EVERY:
        return None
    from atoms import _case as C
    from atoms import _tables as T

    try:
        out = C.batch_output(batch)
    except S.Refusal:
        return None
    rows = T.case_tables(out, [pid])[domain]
    return rows[0] if rows else None


# ---------------------------------------------------------------- actions


def _unquote(value):
    value = value.strip().rstrip("。.")
    for left, right in _QUOTES:
        if len(value) >= 2 and value.startswith(left) and value.endswith(right):
            return value[len(left) : -len(right)]
    return value


def _understand(message, party_id):
    """(party_id, column, value) that the message asks for, or None."""
    text = message.strip()
    for pattern, pid in ((_ALL, EVERY), (_ONE, None), (_HERE, party_id or None)):
        m = pattern.fullmatch(text)
        if not m:
            continue
        pid = pid or m.groupdict().get("pid")
        if not pid:
            return None
        return pid, m.group("col").strip(), _unquote(m.group("val"))
    return None


def chat(domain, opts):
    S.require(opts, ("batch", "message"))
    batch = S.check_name(opts["batch"], "批次名")
    S.say(f"[{domain}_adjust] 解析：{opts['message']}")
    S.hold("STANDIN_CHAT_HOLD")
    asked = _understand(opts["message"], opts.get("party-id", ""))
    if asked is None:
        return {"ok": True, "reply": "没有看懂这条调整。可以这样说：" + FORMS, "operations": [], "warnings": []}
    pid, column, value = asked
    warnings = []
    if column == "案件识别码":
        warnings.append("案件识别码不能修改")
    elif column not in COLUMNS[domain]:
        warnings.append(f"未知列：{column}（可用列：{'、'.join(COLUMNS[domain])}）")
    row = _current(batch, domain, pid)
    if pid != EVERY and batch != GLOBAL and row is None:
        warnings.append(f"案件不存在或尚无表格数据：{pid}")
    old = row.get(column) if row else None
    who = "全部案件" if pid == EVERY else pid
    op = {"type": OP_TYPE, "party_id": pid, "column": column, "old": old, "value": value}
    reply = f"将{who}的「{column}」改为「{value}」，确认后点「应用此操作」保存为规则。"
    return {"ok": True, "reply": reply, "operations": [op], "warnings": warnings}


def _operations(text):
    try:
        ops = json.loads(text)
    except ValueError as exc:
        raise S.Refusal(f"operations 不是合法 JSON: {exc}")
    if not isinstance(ops, list):
        raise S.Refusal("operations 须为数组")
    for op in ops:
        if not isinstance(op, dict) or op.get("type") != OP_TYPE:
            raise S.Refusal(f"表格只支持「{OP_TYPE}」操作: {S.compact(op)}")
        pid, column = op.get("party_id"), op.get("column")
        if not isinstance(pid, str) or not isinstance(column, str) or not column:
            raise S.Refusal(f"操作缺少 party_id 或 column: {S.compact(op)}")
        if pid != EVERY:
            S.check_new_name(pid, "案件识别码")
    return ops


def apply(domain, opts):
    S.require(opts, ("batch", "operations"))
    batch = S.check_name(opts["batch"], "批次名")
    ops = _operations(opts["operations"])
    source = opts.get("message") or "对话调整"
    with S.locked():
        store = _load(batch, domain)
        for op in ops:
            _add(store, op, source)
        _save(batch, domain, store)
    return {
        "ok": True,
        "applied": len(ops),
        "total_rules": len(store["rules"]),
        "warnings": [],
        "split_results": [],
    }


def list_rules(domain, opts):
    S.require(opts, ("batch",))
    return {"ok": True, "rules": stored_rules(S.check_name(opts["batch"], "批次名"), domain)}


def revoke(domain, opts):
    S.require(opts, ("batch", "rule-id"))
    batch = S.check_name(opts["batch"], "批次名")
    with S.locked():
        store = _load(batch, domain)
        kept = [r for r in store["rules"] if str(r.get("id")) != opts["rule-id"]]
        if len(kept) == len(store["rules"]):
            raise S.Refusal(f"规则不存在：{opts['rule-id']}")
        store["rules"] = kept
        _save(batch, domain, store)
    return {"ok": True, "revoked": opts["rule-id"], "total_rules": len(kept)}


def clear(domain, opts):
    S.require(opts, ("batch",))
    batch = S.check_name(opts["batch"], "批次名")
    with S.locked():
        store = _load(batch, domain)
        cleared = len(store["rules"])
        store["rules"] = []
        _save(batch, domain, store)
    return {"ok": True, "cleared": cleared}


def export(domain, opts):
    from atoms import _rules_yaml as Y

    S.require(opts, ("batch", "out"))
    batch = S.check_name(opts["batch"], "批次名")
    path = S.need(opts, "out")
    rules = stored_rules(batch, domain)
    try:
        # A path the user chose: only a regular file there is replaced.
        S.write_text(path, Y.dump(domain, batch, rules), only_file=True)
    except OSError as exc:
        raise S.Refusal(f"写入规则文件失败: {S.os_failure(exc)}")
    return {"ok": True, "exported": len(rules), "path": path}


def import_rules(domain, opts, check=None, add=None):
    """Rules read back from an exported YAML file; `check(rule)` refuses a
    rule of the domain and `add(store, rule, source)` stores one (the table
    domains' own when not given)."""
    from atoms import _rules_yaml as Y

    check = check or (lambda rule: _operations(json.dumps([rule])))
    add = add or _add
    S.require(opts, ("batch", "from"))
    batch = S.check_name(opts["batch"], "批次名")
    mode = opts.get("mode") or "merge"
    if mode not in ("merge", "replace"):
        raise S.Refusal(f"--mode 须为 merge 或 replace: {mode}")
    path = S.need(opts, "from")
    try:
        text = S.read_text_file(path)
    except OSError as exc:
        raise S.Refusal(f"读取规则文件失败: {S.os_failure(exc)}")
    except UnicodeDecodeError as exc:
        raise S.Refusal(f"读取规则文件失败: {S.cause_of(exc)}：{path}")
    rules, warnings = Y.load(text)
    kept = []
    for rule in rules:
        try:
            check(rule)
            kept.append(rule)
        except S.Refusal as refusal:
            warnings.append(f"跳过规则 {rule.get('id', '?')}：{refusal}")
    with S.locked():
        store = _load(batch, domain)
        if mode == "replace":
            store["rules"] = []
        for rule in kept:
            add(store, rule, rule.get("source") or "导入")
        _save(batch, domain, store)
    return {"ok": True, "imported": len(kept), "total_rules": len(store["rules"]), "warnings": warnings}


def preview(domain, _opts):
    raise S.Refusal(f"{domain} 表格没有预览：表格数据来自批次总览")


HANDLERS = {
    "chat": chat,
    "apply": apply,
    "list": list_rules,
    "revoke": revoke,
    "clear": clear,
    "export": export,
    "import": import_rules,
    "preview": preview,
}


def run(domain, argv):
    """One correction action of table `domain`; a refusal is a normal result."""
    try:
        action, opts = S.parse(argv, actions=ACTIONS)
        return HANDLERS[action](domain, opts)
    except S.Refusal as refusal:
        return {"ok": False, "error": str(refusal), "_exit_zero": True}
