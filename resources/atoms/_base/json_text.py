"""Standard JSON only, both ways: NaN and the infinities are refused, so no
stored file and no RESULT ever holds one."""

import json
import math

from atoms._base.refusal import Refusal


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


def parsed(text, kind, not_json, wrong_kind):
    """`text` read as JSON that must be a `kind` (dict or list): a Refusal of
    `not_json` followed by the parser's reason when it is not JSON, of
    `wrong_kind` when it is JSON of another kind."""
    try:
        value = json.loads(text)
    except ValueError as exc:
        raise Refusal(f"{not_json}{exc}")
    if not isinstance(value, kind):
        raise Refusal(wrong_kind)
    return value


def settings_object(text):
    """The JSON object a settings payload holds; a Refusal when it holds none."""
    return parsed(text, dict, "设置不是有效的 JSON：", "设置须为 JSON 对象")
