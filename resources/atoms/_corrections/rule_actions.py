"""The rule actions every correction domain shares: list, revoke, clear,
export and import (a small YAML file)."""

from atoms._base import causes
from atoms._base import flags
from atoms._base import name_checks
from atoms._base import rules_yaml
from atoms._base import state_files
from atoms._base import whole_files
from atoms._base.refusal import Refusal
from atoms._tables import rule_store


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


def list_rules(domain, opts):
    flags.require(opts, ("batch",))
    return {
        "ok": True,
        "rules": rule_store.stored_rules(name_checks.check_name(opts["batch"], "批次名"), domain),
    }


def revoke(domain, opts):
    flags.require(opts, ("batch", "rule-id"))
    batch = name_checks.check_name(opts["batch"], "批次名")
    with state_files.locked():
        store = rule_store.load(batch, domain)
        kept = [r for r in store["rules"] if str(r.get("id")) != opts["rule-id"]]
        if len(kept) == len(store["rules"]):
            raise Refusal(f"规则不存在：{opts['rule-id']}")
        store["rules"] = kept
        rule_store.save(batch, domain, store)
    return {"ok": True, "revoked": opts["rule-id"], "total_rules": len(kept)}


def clear(domain, opts):
    flags.require(opts, ("batch",))
    batch = name_checks.check_name(opts["batch"], "批次名")
    with state_files.locked():
        store = rule_store.load(batch, domain)
        cleared = len(store["rules"])
        store["rules"] = []
        rule_store.save(batch, domain, store)
    return {"ok": True, "cleared": cleared}


def export(domain, opts):
    flags.require(opts, ("batch", "out"))
    batch = name_checks.check_name(opts["batch"], "批次名")
    path = flags.need(opts, "out")
    rules = rule_store.stored_rules(batch, domain)
    try:
        # A path the user chose: only a regular file there is replaced.
        whole_files.write_text(path, rules_yaml.dump(domain, batch, rules), only_file=True)
    except OSError as exc:
        raise Refusal(f"写入规则文件失败: {causes.os_failure(exc)}")
    return {"ok": True, "exported": len(rules), "path": path}


def import_rules(domain, opts, check, add):
    """Rules read back from an exported YAML file; `check(rule)` refuses a
    rule of the domain and `add(store, rule, source)` stores one."""
    flags.require(opts, ("batch", "from"))
    batch = name_checks.check_name(opts["batch"], "批次名")
    mode = opts.get("mode") or "merge"
    if mode not in ("merge", "replace"):
        raise Refusal(f"--mode 须为 merge 或 replace: {mode}")
    path = flags.need(opts, "from")
    try:
        text = whole_files.read_text_file(path)
    except OSError as exc:
        raise Refusal(f"读取规则文件失败: {causes.os_failure(exc)}")
    except UnicodeDecodeError as exc:
        raise Refusal(f"读取规则文件失败: {causes.cause_of(exc)}：{path}")
    rules, warnings = rules_yaml.load(text)
    kept = []
    for rule in rules:
        try:
            check(rule)
            kept.append(rule)
        except Refusal as refusal:
            warnings.append(f"跳过规则 {rule.get('id', '?')}：{refusal}")
    with state_files.locked():
        store = rule_store.load(batch, domain)
        if mode == "replace":
            store["rules"] = []
        for rule in kept:
            add(store, rule, rule.get("source") or "导入")
        rule_store.save(batch, domain, store)
    return {"ok": True, "imported": len(kept), "total_rules": len(store["rules"]), "warnings": warnings}
