"""A small stand-in for the courts' online-filing site, served over HTTP on
127.0.0.1 by the robot child that needs it (standard library only).

Its state lives in the data folder (.standin/court_site.json): accounts with
a salted hash of their password only, login sessions, the filing drafts and
cases, and the calls that opened a case. Tests seed accounts with

    python -m atoms._court.site seed-account --username U   (password on stdin)
"""
import hashlib
import http.server
import json
import secrets
import sys
import threading
import time
from urllib.parse import unquote

from atoms._base import flags
from atoms._base import run_result
from atoms._base import state_files
from atoms._base import whole_files
from atoms._base.refusal import Refusal


SITE = "court_site.json"
DRAFT, SUBMITTED, WITHDRAWN, GONE = "待提交", "已提交", "已撤回", "gone"
MAX_SESSIONS = 50


def _state_file():
    return state_files.state_path(SITE)


def _lock():
    return state_files.locked(state_files.state_path(".court_site.lock"))


def _load():
    state = whole_files.read_json(_state_file(), {})
    if not isinstance(state, dict):
        state = {}
    for key in ("accounts", "sessions", "cases", "views"):
        state.setdefault(key, [] if key == "views" else {})
    return state


def _save(state):
    whole_files.write_json(_state_file(), state, private=True)


def _hash(password, salt):
    return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), bytes.fromhex(salt), 50000).hex()


def seed_account(username, password):
    salt = secrets.token_hex(16)
    with _lock():
        state = _load()
        state["accounts"][username] = {"salt": salt, "hash": _hash(password, salt)}
        _save(state)


class Reply(Exception):
    def __init__(self, code, body):
        super().__init__(code)
        self.code = code
        self.body = body


def _session(state, headers):
    token = (headers.get("Authorization") or "").removeprefix("Bearer ")
    user = state["sessions"].get(token)
    if not user:
        raise Reply(401, {"error": "未登录或登录已过期"})
    return user


def _owned(state, user, case_id):
    case = state["cases"].get(case_id)
    if not case or case.get("account") != user:
        raise Reply(404, {"error": f"案件不存在：{case_id}"})
    return case


def _draft(state, user, case_id):
    case = _owned(state, user, case_id)
    if case["status"] != DRAFT:
        raise Reply(409, {"error": f"案件不在草稿状态：{case['status']}"})
    return case


def _public(case_id, case):
    return {
        "site_case_id": case_id,
        "party_id": case["party_id"],
        "status": case["status"],
        "court": case.get("court", ""),
        "cause": case.get("cause", ""),
        "materials": case.get("materials", []),
        "agent_type": case.get("agent_type", ""),
        "mediation": case.get("mediation", ""),
    }


WIZARD_FIELDS = {
    "court": ("court",),
    "notice": ("read",),
    "cause": ("cause",),
    "materials": ("materials",),
    "info": ("agent_type", "agent_phone"),
}


def handle(method, path, headers, body):
    """One request: (status, JSON body)."""
    parts = [p for p in path.split("?")[0].split("/") if p]
    query = dict(q.split("=", 1) for q in path.partition("?")[2].split("&") if "=" in q)
    with _lock():
        state = _load()
        try:
            result = _route(state, method, parts, query, headers, body)
        except Reply as reply:
            return reply.code, reply.body
        _save(state)
        return 200, result


def _route(state, method, parts, query, headers, body):
    if parts == ["api", "status"] and method == "GET":
        return {"ok": True, "site": "人民法院在线服务网（本机模拟）"}
    if parts == ["api", "login"] and method == "POST":
        account = state["accounts"].get(body.get("username") or "")
        password = body.get("password") or ""
        if not account or _hash(password, account["salt"]) != account["hash"]:
            raise Reply(401, {"error": "账号或密码错误"})
        token = secrets.token_hex(16)
        state["sessions"][token] = body["username"]
        while len(state["sessions"]) > MAX_SESSIONS:  # the oldest logins go first
            state["sessions"].pop(next(iter(state["sessions"])))
        return {"ok": True, "token": token, "method": "账号密码登录"}
    user = _session(state, headers)
    if parts == ["api", "me"]:
        return {"ok": True, "username": user}
    if parts == ["api", "drafts"] and method == "POST":
        party_id = body.get("party_id") or ""
        for case_id, case in state["cases"].items():
            if case["account"] == user and case["party_id"] == party_id and case["status"] == DRAFT:
                return {"ok": True, "site_case_id": case_id, "resumed": True}
        case_id = "WS" + time.strftime("%Y%m%d") + secrets.token_hex(3).upper()
        state["cases"][case_id] = {
            "account": user,
            "party_id": party_id,
            "status": DRAFT,
            "created_at": state_files.now_iso(),
        }
        return {"ok": True, "site_case_id": case_id, "resumed": False}
    if len(parts) == 4 and parts[:2] == ["api", "drafts"] and parts[3] in WIZARD_FIELDS and method == "POST":
        case = _draft(state, user, parts[2])
        for field in WIZARD_FIELDS[parts[3]]:
            if field not in body:
                raise Reply(400, {"error": f"缺少字段：{field}"})
            case[field] = body[field]
        return {"ok": True}
    if len(parts) == 4 and parts[:2] == ["api", "drafts"] and parts[3] == "preview":
        case = _draft(state, user, parts[2])
        missing = [f for fields in WIZARD_FIELDS.values() for f in fields if f not in case]
        if missing:
            raise Reply(409, {"error": "向导未填完：" + "、".join(missing)})
        return {"ok": True, **_public(parts[2], case)}
    if len(parts) == 4 and parts[:2] == ["api", "drafts"] and parts[3] == "submit" and method == "POST":
        case = _draft(state, user, parts[2])
        case["mediation"] = body.get("mediation", "不同意")
        case["status"] = SUBMITTED
        case["submitted_at"] = state_files.now_iso()
        return {"ok": True, "status": SUBMITTED, "receipt": "回执-" + parts[2]}
    if parts == ["api", "cases"]:
        party_id = query.get("party_id", "")

        party_id = unquote(party_id)
        found = [
            _public(i, c)
            for i, c in state["cases"].items()
            if c["account"] == user and c["party_id"] == party_id and c["status"] != GONE
        ]
        return {"ok": True, "cases": found}
    if len(parts) >= 3 and parts[:2] == ["api", "cases"]:
        case = state["cases"].get(parts[2])
        if case and case.get("account") == user and case["status"] == GONE:
            raise Reply(410, {"error": "案件已删除", "gone": True})
        case = _owned(state, user, parts[2])
        if len(parts) == 3:
            return {"ok": True, **_public(parts[2], case)}
        if parts[3] == "view":
            state["views"].append(
                {"site_case_id": parts[2], "party_id": case["party_id"], "at": state_files.now_iso()}
            )
            return {"ok": True}
        if parts[3] == "delete" and method == "POST":
            if case["status"] != DRAFT:
                raise Reply(409, {"error": f"只能删除未提交草稿，当前：{case['status']}"})
            case["status"] = GONE
            return {"ok": True}
        if parts[3] == "withdraw" and method == "POST":
            if case["status"] != SUBMITTED:
                raise Reply(409, {"error": f"只能撤回已提交未审核的申请，当前：{case['status']}"})
            case["status"] = WITHDRAWN
            return {"ok": True, "status": WITHDRAWN}
    raise Reply(404, {"error": "没有这个页面"})


class _Handler(http.server.BaseHTTPRequestHandler):
    def _serve(self, method):
        size = int(self.headers.get("Content-Length") or 0)
        try:
            body = json.loads(self.rfile.read(size) or b"{}")
        except ValueError:
            body = None
        if not isinstance(body, dict):
            code, reply = 400, {"error": "请求须为 JSON 对象"}
        else:
            code, reply = handle(method, self.path, self.headers, body)
        data = json.dumps(reply, ensure_ascii=False).encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self._serve("GET")

    def do_POST(self):
        self._serve("POST")

    def log_message(self, *args):  # requests carry the password: nothing goes to stderr
        pass


class Site:
    """The site on a free port of 127.0.0.1 for as long as the block lasts;
    it is a thread of this process, so it also ends when the process does."""

    def __enter__(self):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def _seed_main(argv):
    _, opts = flags.parse(argv, actions={"seed-account": (("username",), ())})
    username = flags.need(opts, "username")
    password = sys.stdin.read().rstrip("\n")
    if not password:
        raise Refusal("密码为空（从标准输入读取）")
    seed_account(username, password)
    return {"ok": True, "username": username}


if __name__ == "__main__":
    run_result.main(_seed_main)
