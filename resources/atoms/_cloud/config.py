"""The cloud channel's settings: the global address, token, match field and
package id, and each batch's own package id.

All of it is one file, .standin/filing_config.json, owner-only (0600): it
holds the token, which the uploads send and nothing else shows. The token
never leaves this file but in a request header; reads answer it masked.
"""

from urllib.parse import urlsplit

from atoms._base import case_store
from atoms._base import flags
from atoms._base import json_text
from atoms._base import name_checks
from atoms._base import state_files
from atoms._base import whole_files
from atoms._base.refusal import Refusal


MATCH_BY_OPTIONS = ("客户号", "合同编号", "案件识别码")
LEGACY_MATCH_BY = {"甲方识别码": "案件识别码"}
GLOBAL_KEYS = ("base_url", "token", "match_by", "case_package_id")


def _file():
    return state_files.state_path("filing_config.json")


def _load():
    value = whole_files.read_json(_file(), {})
    return value if isinstance(value, dict) else {}


def _text(value):
    return value if isinstance(value, str) else ""


def masked(token):
    """Enough of the token to tell two apart, never enough to use it."""
    if not token:
        return ""
    if len(token) < 8:
        return "******"  # the same for every short token: not even its length shows
    return token[:2] + "****" + token[-2:]


def check_url(url):
    """Only web addresses: anything else (file:, ftp:, a bare path) is refused
    before a request is made."""
    parts = urlsplit(url)
    if parts.scheme not in ("http", "https") or not parts.netloc:
        raise Refusal(f"云服务地址须以 http:// 或 https:// 开头：{url}")
    return url


def check_batch(batch):
    name_checks.check_name(batch, "批次名")
    case_store.batch_record(batch)
    return batch


def payload_object(text):
    value = json_text.settings_object(text)
    for key in GLOBAL_KEYS:
        if key in value and not isinstance(value[key], str):
            raise Refusal(f"设置项 {key} 须为文本")
    return value


def settings(batch=None):
    """The settings a request uses: the batch's own package id over the global one."""
    with state_files.locked():
        config = _load()
    out = {k: _text(config.get(k)) for k in GLOBAL_KEYS}
    out["match_by"] = LEGACY_MATCH_BY.get(out["match_by"], out["match_by"]) or "客户号"
    if batch:
        own = _text((config.get("batches") or {}).get(batch))
        if own:
            out["case_package_id"] = own
    return out


def config_get(opts):
    batch = opts.get("batch") or None
    if batch:
        check_batch(batch)
    with state_files.locked():
        config = _load()
    result = {
        "ok": True,
        "base_url": _text(config.get("base_url")),
        "token_masked": masked(_text(config.get("token"))),
        "match_by": _text(config.get("match_by")),
        "case_package_id": _text(config.get("case_package_id")),
    }
    if batch:
        own = _text((config.get("batches") or {}).get(batch))
        result["batch_case_package_id"] = own
        result["global_case_package_id"] = result["case_package_id"]
        result["case_package_id"] = own or result["case_package_id"]
    return result


def config_save(opts):
    flags.require(opts, ("payload",))
    value = payload_object(opts["payload"])
    if value.get("base_url"):
        check_url(value["base_url"])
    if "token" in value and not all(0x21 <= ord(ch) <= 0x7E for ch in value["token"]):
        # It travels in a request header, which takes printable ASCII only.
        raise Refusal("凭证（token）只能包含可见的 ASCII 字符")
    if "match_by" in value and value["match_by"] not in MATCH_BY_OPTIONS + ("",):
        raise Refusal(f"匹配字段须为 {'、'.join(MATCH_BY_OPTIONS)} 之一：{value['match_by']}")
    with state_files.locked():
        config = _load()
        for key in GLOBAL_KEYS:
            if key in value:
                config[key] = value[key]
        whole_files.write_json(_file(), config, private=True)
    return {"ok": True}


def config_save_batch(opts):
    flags.require(opts, ("batch", "payload"))
    batch = check_batch(opts["batch"])
    value = payload_object(opts["payload"])
    package = _text(value.get("case_package_id")).strip()
    with state_files.locked():
        config = _load()
        batches = config.get("batches") if isinstance(config.get("batches"), dict) else {}
        if package:
            batches[batch] = package
        else:
            batches.pop(batch, None)
        config["batches"] = batches
        whole_files.write_json(_file(), config, private=True)
    return {"ok": True}


ACTIONS = {"config-get": config_get, "config-save": config_save, "config-save-batch": config_save_batch}


def run(action, opts):
    return ACTIONS[action](opts)
