"""Account service, simulated on this machine.

    python -m atoms.account send-code --phone P
    python -m atoms.account login --phone P --code C [--consent-policy-version V]
    python -m atoms.account status | logout | refresh-snapshot | report
    python -m atoms.account fetch-policies | fetch-announcements | check-update
    python -m atoms.account brand-get | brand-save [--name N] [--title T]
    python -m atoms.account brand-logo --path FILE | brand-logo-clear

SMS codes are random and "delivered" to .standin/sms_outbox.jsonl; only a salted
hash of a code is kept. The service side (versions, announcements, a session
that the server ends) is steered by .standin/account_service.json.
"""

import base64
import hashlib
import hmac
import os
import re
import secrets
import time

from atoms._base import causes
from atoms._base import flags
from atoms._base import json_text
from atoms._base import paths
from atoms._base import run_result
from atoms._base import state_files
from atoms._base import test_knobs
from atoms._base import whole_files
from atoms._base.refusal import Refusal


ACTIONS = {
    "send-code": (("phone",), ()),
    "login": (("phone", "code", "consent-policy-version"), ()),
    "logout": ((), ()),
    "status": ((), ()),
    "refresh-snapshot": ((), ()),
    "report": ((), ()),
    "fetch-policies": ((), ()),
    "fetch-announcements": ((), ()),
    "check-update": ((), ()),
    "brand-get": ((), ()),
    "brand-save": (("name", "title"), ()),
    "brand-logo": (("path",), ()),
    "brand-logo-clear": ((), ()),
}
CODE_TTL = 300
RESEND_AFTER = 60
MAX_ATTEMPTS = 5
SESSION_TTL = 30 * 24 * 3600
LOGO_LIMIT = 512 * 1024
BRAND_LIMIT = 64
DEAD_CODES = ("SESSION_EXPIRED", "NOT_LOGGED_IN", "BAD_REFRESH", "HTTP_401", "HTTP_403", "USER_DISABLED")
AUTOLOGIN_PHONE = "13800000000"
# The policy texts live in shared/policies/<doc_type>.md.
POLICY_SET = "2024-11-01"
POLICY_VERSIONS = {"user_agreement": "v3.2", "privacy_policy": "v2.5"}


def _state_file():
    return state_files.state_path("account.json")


def _load():
    state = whole_files.read_json(_state_file(), {})
    return state if isinstance(state, dict) else {}


def _save(state):
    whole_files.write_json(_state_file(), state, private=True)


def steering():
    """What the simulated service answers; tests write this file."""
    value = whole_files.read_json(state_files.state_path("account_service.json"), {})
    return value if isinstance(value, dict) else {}


def _online():
    if steering().get("offline"):
        raise Refusal("网络不可用，请稍后重试", code="NETWORK")


def _hash(salt, phone, code):
    return hashlib.sha256(f"{salt}:{phone}:{code}".encode()).hexdigest()


def mask(phone):
    return phone[:3] + "****" + phone[-4:] if len(phone) >= 7 else "****"


def user_id(phone):
    return "u" + hashlib.sha256(phone.encode()).hexdigest()[:10]


def session(state):
    """The live session, if any; STANDIN_AUTOLOGIN=1 makes one on demand."""
    live = state.get("session")
    if live and live.get("expires_at", 0) > time.time():
        return live
    if os.environ.get("STANDIN_AUTOLOGIN") == "1":
        state["session"] = _new_session(AUTOLOGIN_PHONE, "")
        _save(state)
        return state["session"]
    return None


def _new_session(phone, consent):
    now = time.time()
    return {
        "phone": phone,
        "user_id": user_id(phone),
        "created_at": now,
        "expires_at": now + SESSION_TTL,
        "consent_policy_version": consent,
    }


def brand_of(state, live):
    stored = state.get("brands", {}).get(live["user_id"], {}) if live else {}
    return {k: stored.get(k, "") for k in ("product_name", "app_title", "logo_url")}


# ---------------------------------------------------------------- login


def send_code(opts, state):
    phone = flags.need(opts, "phone")
    if not re.fullmatch(r"1\d{10}", phone):
        raise Refusal("手机号格式不正确", code="BAD_PHONE")
    _online()
    now = time.time()
    last = state.get("codes", {}).get(phone)
    if last and now - last["sent_at"] < RESEND_AFTER:
        wait = int(RESEND_AFTER - (now - last["sent_at"])) + 1
        raise Refusal(f"发送过于频繁，请 {wait} 秒后再试", code="TOO_FREQUENT", retry_after=wait)

    code = f"{secrets.randbelow(10 ** 6):06d}"
    salt = secrets.token_hex(8)
    state.setdefault("codes", {})[phone] = {
        "salt": salt,
        "hash": _hash(salt, phone, code),
        "sent_at": now,
        "expires_at": now + CODE_TTL,
        "attempts": 0,
    }
    _save(state)
    _deliver(phone, code)
    return {"ok": True, "retry_after": RESEND_AFTER, "expires_in": CODE_TTL}


def _deliver(phone, code):
    whole_files.append_line(
        state_files.state_path("sms_outbox.jsonl"),
        json_text.compact({"phone": phone, "code": code, "ts": state_files.now_iso()}),
        private=True,
    )


def login(opts, state):
    phone, code = flags.need(opts, "phone"), flags.need(opts, "code")
    if not re.fullmatch(r"1\d{10}", phone):
        raise Refusal("手机号格式不正确", code="BAD_PHONE")
    _online()
    sent = state.get("codes", {}).get(phone)
    if not sent or sent["expires_at"] <= time.time():
        raise Refusal("验证码已过期或未发送，请重新获取", code="CODE_EXPIRED")

    if not hmac.compare_digest(sent["hash"], _hash(sent["salt"], phone, code)):
        sent["attempts"] += 1
        if sent["attempts"] >= MAX_ATTEMPTS:
            del state["codes"][phone]
            _save(state)
            raise Refusal("验证码错误次数过多，请重新获取", code="TOO_MANY_ATTEMPTS")
        _save(state)
        raise Refusal("验证码错误", code="BAD_CODE")
    del state["codes"][phone]  # a code is good for one login only
    state["session"] = _new_session(phone, opts.get("consent-policy-version", ""))
    _save(state)
    return {"ok": True, "user": {"phone_masked": mask(phone), "id": user_id(phone)}}


def status(_opts, state):
    live = session(state)
    brand = brand_of(state, live)
    user = {"phone_masked": mask(live["phone"]), "id": live["user_id"]} if live else {}
    return {
        "ok": True,
        "logged_in": bool(live),
        "user": user,
        "brand": {"name": brand["product_name"], "title": brand["app_title"], "logo_url": brand["logo_url"]},
    }


def logout(_opts, state):
    state.pop("session", None)
    _save(state)
    return {"ok": True}


def refresh_snapshot(_opts, state):
    _online()
    forced = steering().get("snapshot_code") or ""
    if forced:
        if forced in DEAD_CODES:
            state.pop("session", None)
            _save(state)
        raise Refusal(f"会话校验未通过（{forced}）", code=forced)
    if not state.get("session") and os.environ.get("STANDIN_AUTOLOGIN") != "1":
        raise Refusal("未登录", code="NOT_LOGGED_IN")
    if not session(state):
        state.pop("session", None)
        _save(state)
        raise Refusal("登录已过期", code="SESSION_EXPIRED")
    return {"ok": True, "code": "", "refreshed_at": state_files.now_iso()}


def report(_opts, state):
    entry = {
        "ts": state_files.now_iso(),
        "app_version": os.environ.get("KESTRELO_APP_VERSION", ""),
        "logged_in": bool(session(state)),
    }
    whole_files.append_line(state_files.state_path("reports.jsonl"), json_text.compact(entry), private=True)
    return {"ok": True, "reported_at": entry["ts"]}


# ---------------------------------------------------------------- service data


def fetch_policies(_opts, _state):
    _online()
    policies = []
    for doc_type, version in POLICY_VERSIONS.items():
        content = whole_files.read_text_file(os.path.join(paths.ROOT, "shared", "policies", doc_type + ".md"))
        policies.append({"doc_type": doc_type, "version": version, "content": content})
    return {"ok": True, "version_string": POLICY_SET, "policies": policies}


def fetch_announcements(_opts, _state):
    _online()
    items = steering().get("announcements", [])
    if not isinstance(items, list):
        items = []
    return {"ok": True, "announcements": [a for a in items if isinstance(a, dict)]}


def check_update(_opts, _state):
    _online()
    service = steering()
    latest = service.get("latest_version", "0.3.1")
    downloads = service.get("downloads") or {
        "macos": f"mac/Wrenby-{latest}.dmg",
        "windows": f"win/Wrenby-{latest}-setup.exe",
    }
    return {
        "ok": True,
        "min_version": service.get("min_version", "0.1.0"),
        "latest_version": latest,
        "notes": service.get("notes", ""),
        "base_url": service.get("base_url", "https://downloads.wrenby.example/"),
        "downloads": downloads,
    }


# ---------------------------------------------------------------- brand


def _brand_session(state):
    live = session(state)
    if not live:
        raise Refusal("未登录，无法读取品牌设置", code="NOT_LOGGED_IN")
    return live


def _store_brand(state, live, **changes):
    brand = brand_of(state, live)
    brand.update(changes)
    state.setdefault("brands", {})[live["user_id"]] = brand
    _save(state)
    return {"ok": True, **brand}


def brand_get(_opts, state):
    return {"ok": True, **brand_of(state, _brand_session(state))}


def brand_save(opts, state):
    live = _brand_session(state)
    # A field left out goes back to the default, as the form promises.
    name, title = opts.get("name", ""), opts.get("title", "")
    for label, value in (("产品名", name), ("窗口标题", title)):
        if len(value) > BRAND_LIMIT:
            raise Refusal(f"{label}不能超过 {BRAND_LIMIT} 个字符", **brand_of(state, live))
    return _store_brand(state, live, product_name=name, app_title=title)


def brand_logo(opts, state):
    live = _brand_session(state)
    path = flags.need(opts, "path")
    current = brand_of(state, live)
    try:
        with whole_files.open_read(path) as f:
            data = f.read(LOGO_LIMIT + 1)
    except FileNotFoundError:
        raise Refusal(f"logo 文件不存在：{path}", **current)
    except OSError as exc:
        raise Refusal(f"读取 logo 文件失败: {causes.os_failure(exc)}", **current)
    if len(data) > LOGO_LIMIT:
        raise Refusal(f"logo 文件过大（上限 {LOGO_LIMIT // 1024} KB）", **current)
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        mime = "image/png"
    elif data.startswith(b"\xff\xd8\xff"):
        mime = "image/jpeg"
    else:
        raise Refusal("仅支持 PNG 或 JPEG 图片", **current)

    url = f"data:{mime};base64," + base64.b64encode(data).decode("ascii")
    return _store_brand(state, live, logo_url=url)


def brand_logo_clear(_opts, state):
    return _store_brand(state, _brand_session(state), logo_url="")


HANDLERS = {
    "send-code": send_code,
    "login": login,
    "logout": logout,
    "status": status,
    "refresh-snapshot": refresh_snapshot,
    "report": report,
    "fetch-policies": fetch_policies,
    "fetch-announcements": fetch_announcements,
    "check-update": check_update,
    "brand-get": brand_get,
    "brand-save": brand_save,
    "brand-logo": brand_logo,
    "brand-logo-clear": brand_logo_clear,
}


def run(argv):
    action, opts = flags.parse(argv, actions=ACTIONS)
    if action == "refresh-snapshot":
        # Outside the service's lock: a held heartbeat holds no other call.
        test_knobs.hold("STANDIN_SNAPSHOT_HOLD")
    with state_files.locked():
        return HANDLERS[action](opts, _load())


if __name__ == "__main__":
    run_result.main(run)
