"""The YAML file of exported correction rules, written and read by hand
(standard library only).

    # 调整规则：basic（批次 示例批次）
    domain: basic
    batch: 示例批次
    rules:
      - id: "1"
        column: "联系电话"
        value: "13900001111"

Every value is written as a JSON scalar or flow collection, which YAML reads
as the same value; reading accepts that and plain unquoted text.
"""
import json

from atoms._base.refusal import Refusal


def _value(value):
    return json.dumps(value, ensure_ascii=False)


def dump(domain, batch, rules):
    lines = [f"# 调整规则：{domain}（批次 {batch}）", f"domain: {_value(domain)}", f"batch: {_value(batch)}"]
    if not rules:
        lines.append("rules: []")
    else:
        lines.append("rules:")
        for rule in rules:
            first = True
            for key in sorted(rule):
                lead = "  - " if first else "    "
                lines.append(f"{lead}{_value(key)}: {_value(rule[key])}")
                first = False
    return "\n".join(lines) + "\n"


def _scalar(text):
    text = text.strip()
    if text == "":
        return None
    try:
        return json.loads(text)
    except ValueError:
        return text


def _pair(text, line_no):
    key, sep, value = text.partition(": ")
    if not sep and text.endswith(":"):
        key, value = text[:-1], ""
    elif not sep:
        raise Refusal(f"规则文件第 {line_no} 行不是「键: 值」: {text}")
    key = _scalar(key)
    if not isinstance(key, str):
        raise Refusal(f"规则文件第 {line_no} 行的键不是文本")
    return key, _scalar(value)


def load(text):
    """(rules, warnings) of a rules file."""
    rules, warnings, in_rules = [], [], False
    current = None
    for no, raw in enumerate(text.splitlines(), 1):
        line = raw.rstrip()
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if not line.startswith(" "):
            key, value = _pair(line, no)
            in_rules = key == "rules"
            if in_rules and value not in (None, []):
                raise Refusal(f"规则文件第 {no} 行：rules 须为列表")
            continue
        if not in_rules:
            warnings.append(f"忽略第 {no} 行")
            continue
        body = line.strip()
        if body.startswith("- "):
            current = {}
            rules.append(current)
            body = body[2:]
        elif current is None:
            raise Refusal(f"规则文件第 {no} 行不在任何规则之内")
        key, value = _pair(body, no)
        current[key] = value
    return rules, warnings
