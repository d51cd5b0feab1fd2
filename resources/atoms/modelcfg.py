"""Model endpoints and their routing by use.

    python -m atoms.modelcfg list
    python -m atoms.modelcfg save --payload JSON
    python -m atoms.modelcfg test --name N

The configuration lives in .standin/models.json (owner-only permissions). API
keys are write-only: `list` never returns them, an empty `key` in a saved
payload keeps the key stored under that name, and no answer or error text
ever carries one. `test` calls the stored endpoint once over HTTP and reports
the time the answer took.
"""

import http.client
import json
import os
import socket
import time
import urllib.error
import urllib.parse
import urllib.request

from atoms._base import causes
from atoms._base import flags
from atoms._base import run_result
from atoms._base import state_files
from atoms._base import whole_files
from atoms._base.refusal import Refusal


ACTIONS = {"list": ((), ()), "save": (("payload",), ()), "test": (("name",), ())}
USES = ("default", "vision", "text")
CAPABILITIES = ("vision", "text")
PROTOCOLS = ("openai", "anthropic")
ENTRY_TEXTS = ("url", "model", "note")
ANTHROPIC_VERSION = "2023-06-01"
DEFAULT_TIMEOUT_S = 20
ERROR_TEXT_LIMIT = 200


def _path():
    return state_files.state_path("models.json")


def _load():
    config = whole_files.read_json(_path(), {})
    if not isinstance(config, dict):
        config = {}
    models = config.get("models") if isinstance(config.get("models"), dict) else {}
    routing = config.get("routing") if isinstance(config.get("routing"), dict) else {}
    return {"models": models, "routing": {use: str(routing.get(use) or "") for use in USES}}


def _public(entry, name):
    out = {
        "name": name,
        "url": entry.get("url", ""),
        "model": entry.get("model", ""),
        "enabled": entry.get("enabled", True) is not False,
        "capabilities": [c for c in entry.get("capabilities") or [] if c in CAPABILITIES],
        "note": entry.get("note", ""),
        "protocol": entry.get("protocol") or "openai",
    }
    if entry.get("is_cloud_relay"):
        out["is_cloud_relay"] = True
    return out


def do_list(_opts):
    with state_files.locked():
        config = _load()
    return {
        "ok": True,
        "models": {name: _public(e, name) for name, e in config["models"].items() if isinstance(e, dict)},
        "routing": config["routing"],
    }


# ---------------------------------------------------------------- save


def _check_entry(name, entry, errors):
    if not isinstance(entry, dict):
        errors.append(f"「{name}」须为对象")
        return None
    if not name.strip():
        errors.append("模型名称不能为空")
    if entry.get("name", name) != name:
        errors.append(f"「{name}」的 name 与其键名不一致")
    for key in ENTRY_TEXTS + ("key",):
        if not isinstance(entry.get(key, ""), str):
            errors.append(f"「{name}」的 {key} 须为文本")
            return None
    relay = entry.get("is_cloud_relay") is True
    url, model = entry.get("url", "").strip(), entry.get("model", "").strip()
    if not relay:
        if not url:
            errors.append(f"「{name}」缺少 URL")
        elif not url.startswith(("http://", "https://")):
            errors.append(f"「{name}」的 URL 须以 http:// 或 https:// 开头")
        if not model:
            errors.append(f"「{name}」缺少模型名")
    protocol = entry.get("protocol") or "openai"
    if protocol not in PROTOCOLS:
        errors.append(f"「{name}」的接口协议须为 openai 或 anthropic")
    caps = entry.get("capabilities", [])
    if not isinstance(caps, list) or any(c not in CAPABILITIES for c in caps):
        errors.append(f"「{name}」的能力只能是 vision、text")
        caps = []
    if not isinstance(entry.get("enabled", True), bool):
        errors.append(f"「{name}」的 enabled 须为布尔值")
    stored = {
        "name": name,
        "url": url,
        "model": model,
        "enabled": entry.get("enabled", True) is not False,
        "capabilities": list(dict.fromkeys(caps)),
        "note": entry.get("note", ""),
        "protocol": protocol,
    }
    if relay:
        stored["is_cloud_relay"] = True
    return stored


def _parse_payload(text):
    try:
        payload = json.loads(text)
    except ValueError as exc:
        # The parser's message names a position only, never the text.
        return None, [f"配置不是合法 JSON: {exc}"]
    if (
        not isinstance(payload, dict)
        or not isinstance(payload.get("models"), dict)
        or not isinstance(payload.get("routing"), dict)
    ):
        return None, ["配置须为对象，包含 models 与 routing 两个对象"]
    return payload, []


def do_save(opts):
    payload, errors = _parse_payload(opts["payload"])
    if payload is None:
        return {"ok": False, "errors": errors, "_exit_zero": True}
    models = {}
    with state_files.locked():
        old = _load()["models"]
        for name, entry in payload["models"].items():
            stored = _check_entry(name, entry, errors)
            if stored is None:
                continue
            typed = entry.get("key", "")
            if stored.get("is_cloud_relay"):
                stored["key"] = ""  # a relay's key comes from the login, never from here
            elif typed:
                stored["key"] = typed
            else:
                previous = old.get(name)
                stored["key"] = previous.get("key", "") if isinstance(previous, dict) else ""
            models[name] = stored
        routing = {}
        for use in USES:
            value = payload["routing"].get(use) or ""
            if not isinstance(value, str):
                errors.append(f"路由 {use} 须为模型名称")
            elif value and value not in payload["models"]:
                errors.append(f"路由 {use} 指向不存在的模型「{value}」")
            routing[use] = value if isinstance(value, str) else ""
        if errors:
            return {"ok": False, "errors": errors, "_exit_zero": True}
        whole_files.write_json(_path(), {"models": models, "routing": routing}, private=True)
    return {"ok": True, "count": len(models)}


# ---------------------------------------------------------------- test


def _endpoint(url, protocol):
    """The request address: a full address is kept, a base gets the protocol's path."""
    url = url.rstrip("/")
    tail = "/chat/completions" if protocol == "openai" else "/messages"
    if url.endswith(tail):
        return url
    return url + tail if url.endswith("/v1") else url + "/v1" + tail


def _request(entry):
    protocol = entry.get("protocol") or "openai"
    key = entry.get("key", "")
    headers = {
        "Content-Type": "application/json",
        "Accept": "application/json",
        "User-Agent": "wrenby-modelcfg/" + os.environ.get("KESTRELO_APP_VERSION", "0"),
    }
    body = {
        "model": entry.get("model", ""),
        "max_tokens": 1,
        "messages": [{"role": "user", "content": "ping"}],
    }
    if protocol == "anthropic":
        headers["anthropic-version"] = ANTHROPIC_VERSION
        if key:
            headers["x-api-key"] = key
    elif key:
        headers["Authorization"] = "Bearer " + key
    return _endpoint(entry.get("url", ""), protocol), headers, json.dumps(body).encode("utf-8")


def _opener(url):
    """urllib's opener; loopback addresses never go through a proxy."""
    host = (urllib.parse.urlsplit(url).hostname or "").lower()
    if host in ("localhost", "::1") or host.startswith("127."):
        return urllib.request.build_opener(urllib.request.ProxyHandler({}))
    return urllib.request.build_opener()


def _service_message(raw):
    text = raw.decode("utf-8", "replace").strip()
    try:
        value = json.loads(text)
    except ValueError:
        return text
    error = value.get("error") if isinstance(value, dict) else None
    if isinstance(error, dict) and isinstance(error.get("message"), str):
        return error["message"]
    if isinstance(error, str):
        return error
    if isinstance(value, dict) and isinstance(value.get("message"), str):
        return value["message"]
    return text


def _scrubbed(text, key):
    if key:
        text = text.replace(key, "***")
    if len(text) > ERROR_TEXT_LIMIT:
        text = text[:ERROR_TEXT_LIMIT] + "…"
    return text


def _timeout():
    try:
        return max(1, int(os.environ.get("STANDIN_MODEL_TIMEOUT_S", "")))
    except ValueError:
        return DEFAULT_TIMEOUT_S


def _call(entry):
    """(seconds, None) on a 2xx answer, else (None, error text)."""
    timeout = _timeout()
    url, headers, body = _request(entry)
    started = time.monotonic()
    try:
        request = urllib.request.Request(url, data=body, headers=headers, method="POST")
        with _opener(url).open(request, timeout=timeout) as answer:
            answer.read()
        return time.monotonic() - started, None
    except urllib.error.HTTPError as exc:
        detail = _service_message(exc.read() or b"") or exc.reason
        return None, f"HTTP {exc.code}: {detail}"
    except urllib.error.URLError as exc:
        reason = exc.reason
        if isinstance(reason, (socket.timeout, TimeoutError)):
            return None, f"连接超时（{timeout} 秒）"
        return None, f"连接失败: {causes.cause_of(reason) if isinstance(reason, OSError) else reason}"
    except (socket.timeout, TimeoutError):
        return None, f"连接超时（{timeout} 秒）"
    except OSError as exc:
        return None, f"连接失败: {causes.cause_of(exc)}"
    except http.client.HTTPException:
        return None, "连接失败: 应答无法读取"
    except ValueError as exc:
        return None, f"URL 无效: {exc}"


def do_test(opts):
    name = opts["name"]
    with state_files.locked():
        entry = _load()["models"].get(name)
    if not isinstance(entry, dict):
        return {"ok": False, "name": name, "error": f"模型不存在：{name}（先保存再测试）", "_exit_zero": True}
    if entry.get("is_cloud_relay"):
        return {"ok": False, "name": name, "error": "云端中转模型的 key 由登录态注入，无需测试", "_exit_zero": True}
    seconds, error = _call(entry)
    if error is not None:
        return {
            "ok": False,
            "name": name,
            "error": _scrubbed(error, entry.get("key", "")),
            "_exit_zero": True,
        }
    return {"ok": True, "name": name, "latency_s": round(seconds, 3)}


def run(argv):
    action, opts = flags.parse(argv, actions=ACTIONS)
    flags.require(opts, ACTIONS[action][0])
    try:
        return {"list": do_list, "save": do_save, "test": do_test}[action](opts)
    except Refusal:
        raise
    except Exception as exc:
        # Whatever went wrong, the answer names the failure, not the stored key.
        raise Refusal(f"内部错误: {type(exc).__name__}")


if __name__ == "__main__":
    run_result.main(run)
