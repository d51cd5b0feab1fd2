"""The filing robot: the ten wizard stages against the stand-in site, the
preview wait and its two signals, and the short site actions.

Signals are files in .standin/rpa_signals/: `<id>_submit` or `<id>_stop`,
written by `signal` only while a robot waits for that case (its mark
`<id>.waiting` holds the robot's process id). A robot clears any leftover
signal of its case before it announces the preview, so a signal written when
nobody waited can never submit a later run. The wait ends after
STANDIN_RPA_PREVIEW_WAIT_S seconds (600 unless set).
"""
import json
import os
import re
import time

from atoms._base import case_store
from atoms._base import discovery
from atoms._base import flags
from atoms._base import paths
from atoms._base import png_writer
from atoms._base import state_files
from atoms._base import stdout_lines
from atoms._base import test_knobs
from atoms._base import whole_files
from atoms._base.refusal import Refusal
from atoms._court import client as court_client
from atoms._court import config as court_config
from atoms._court import record as court_record
from atoms._court import site as court_site


STAGES = ("预检", "登录", "站点核对", "进入向导", "选择法院", "阅读须知", "选择案由", "上传材料", "完善信息", "提交中")
POLL_S = 0.1
SIGNAL = re.compile(r"(.+)_(submit|stop)")


def run(action, opts):
    if action in ("file", "file-batch"):
        try:
            return {**(file_one(opts) if action == "file" else file_list(opts)), "_exit_zero": True}
        except Refusal as refusal:
            return {"ok": False, "error": str(refusal), "_exit_zero": True}
    return SITE_ACTIONS[action](opts)


# ---------------------------------------------------------------- signals


def _signals(*parts):
    folder = state_files.state_path("rpa_signals")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, *parts)


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _waiting(party_id):
    try:
        return _alive(int(whole_files.read_text_file(_signals(party_id + ".waiting")).strip() or "0"))
    except (OSError, ValueError):
        return False


def _clear_signals(party_id):
    for kind in ("submit", "stop"):
        try:
            os.unlink(_signals(f"{party_id}_{kind}"))
        except FileNotFoundError:
            pass


def signal(opts):
    name = flags.need(opts, "name")
    m = SIGNAL.fullmatch(name)
    if not m:
        raise Refusal(f"信号名须为 <案件识别码>_submit 或 <案件识别码>_stop：{name}")
    party_id = court_record.check_id(m.group(1))
    with state_files.locked(_signals(".lock")):
        if not _waiting(party_id):
            raise Refusal(f"没有停在预览屏等待确认的 RPA：{party_id}")
        whole_files.write_text(_signals(name), state_files.now_iso() + "\n")
    return {"ok": True, "name": name}


def _wait_for_signal(party_id):
    """'submit', 'stop' or None (time-out)."""
    limit = time.monotonic() + test_knobs.env_int("STANDIN_RPA_PREVIEW_WAIT_S", 600)
    while time.monotonic() < limit:
        for kind in ("stop", "submit"):
            path = _signals(f"{party_id}_{kind}")
            if os.path.exists(path):
                return kind
        time.sleep(POLL_S)
    return None


# ---------------------------------------------------------------- runs


class Run:
    """One child's robot: the output folder, the settings and a logged-in
    browser on the site this child serves."""

    def __init__(self, opts):
        self.batch = opts.get("batch") or None
        self.output = court_record.output_of(self.batch)
        self.settings = court_config.effective(self.batch)
        self.password = court_config.password_of(self.batch)
        self.submit = bool(opts.get("submit"))
        self.browser = None

    def stage(self, record, party_id, name):
        record.stage(name)
        stdout_lines.marker("PROGRESS", {"party_id": party_id, "stage": name})

    def file(self, site_url, party_id):
        record = court_record.Record(self.output, party_id)
        with record.working():
            try:
                return self._file(site_url, record, party_id)
            finally:
                record.leave_stage()

    def _file(self, site_url, record, party_id):
        self.stage(record, party_id, "预检")
        blocked = precheck(self.output, party_id)
        if blocked:
            raise Refusal(blocked)
        b = self.browser or court_client.Browser(site_url)
        b.get("/api/status")
        if not b.token:
            self.stage(record, party_id, "登录")
            b.login(self.settings, self.password)
            self.browser = b
        self.stage(record, party_id, "站点核对")
        b.get("/api/me")
        self.stage(record, party_id, "进入向导")
        case_id = b.post("/api/drafts", {"party_id": party_id})["site_case_id"]
        record.update(site_case_id=case_id, site_status="待提交", status="wizard_failed")
        court = _court_of(self.output, party_id)
        self.stage(record, party_id, "选择法院")
        b.post(f"/api/drafts/{case_id}/court", {"court": court})
        self.stage(record, party_id, "阅读须知")
        b.post(f"/api/drafts/{case_id}/notice", {"read": True})
        self.stage(record, party_id, "选择案由")
        b.post(f"/api/drafts/{case_id}/cause", {"cause": "金融借款合同纠纷"})
        self.stage(record, party_id, "上传材料")
        b.post(f"/api/drafts/{case_id}/materials", {"materials": _materials(record.folder)})
        self.stage(record, party_id, "完善信息")
        b.post(
            f"/api/drafts/{case_id}/info",
            {"agent_type": self.settings["agent_type"], "agent_phone": self.settings["agent_phone"]},
        )
        preview = b.get(f"/api/drafts/{case_id}/preview")
        if not self.submit:
            decision = self._preview(record, party_id, preview)
            if decision != "submit":
                status = "preview" if decision == "stop" else "preview_timeout"
                record.update(status=status, site_status="待提交")
                if decision is None:
                    return {"ok": False, "stage": "完善信息", "error": "预览确认超时，站点保留待提交草稿"}
                return {"ok": True, "stage": "完善信息", "submitted": False}
        self.stage(record, party_id, "提交中")
        record.update(status="submit_unverified")
        reply = b.post(f"/api/drafts/{case_id}/submit", {"mediation": self.settings["mediation"]})
        record.update(status="submitted", site_status=reply["status"], submitted_at=state_files.now_iso())
        return {"ok": True, "stage": "提交中", "submitted": True, "receipt": reply.get("receipt", "")}

    def _preview(self, record, party_id, preview):
        shot = state_files.state_path("rpa_shots", party_id + ".png")
        fields = [preview["court"], preview["cause"], preview["party_id"], *preview["materials"]]
        whole_files.write_bytes(shot, png_writer.preview_shot(fields))
        record.update(status="preview_wait", site_status="待提交")
        mark = _signals(party_id + ".waiting")
        with state_files.locked(_signals(".lock")):
            _clear_signals(party_id)
            whole_files.write_text(mark, f"{os.getpid()}\n")
        try:
            stdout_lines.marker(
                "PREVIEW_READY", {"party_id": party_id, "court": preview["court"], "shot": shot}
            )
            return _wait_for_signal(party_id)
        finally:
            with state_files.locked(_signals(".lock")):
                os.unlink(mark)
                _clear_signals(party_id)
            record.leave_stage()


def _court_of(output, party_id):
    j = case_store.read_case_json(output, party_id, "jurisdiction.json")
    if isinstance(j, dict):
        for value in (
            j.get("court"),
            (j.get("selection") or {}).get("court") if isinstance(j.get("selection"), dict) else None,
        ):
            if isinstance(value, str) and value:
                return value
    return "示例市人民法院"


def _material_names(folder):
    try:
        names = sorted(n for n in os.listdir(folder) if not n.startswith("."))
    except OSError:
        names = []
    return [n for n in names if n != court_record.FILE]


def _materials(folder):
    """The files the site gets: none the user marked "不上传" to keep local."""
    local = case_store.not_uploaded(case_store.load_index(folder))
    return [n for n in _material_names(folder) if n not in local][:20]


def precheck(output, party_id):
    """Why the robot must not file the case, or None. A file whose name is
    not UTF-8 could be named to the site by no request."""
    if not case_store.has_file(output, party_id, "checks.json"):
        return "预检未通过：缺少质检结果"
    for name in _material_names(case_store.data_dir(output, party_id)):
        if not paths.decodable(name):
            basic = case_store.read_case_json(output, party_id, "basic.json")
            folder = basic.get("案件目录") if isinstance(basic, dict) else None
            folder = folder if isinstance(folder, str) and folder else party_id
            return discovery.NOT_UTF8_FILE.format(f"{folder}/{paths.shown(name)}")
    return None


STOPPED_AT_PREVIEW = "已停止（完善信息，未提交，站点保留待提交草稿）"


def file_one(opts):
    party_id = court_record.check_id(opts.get("party-id"))
    robot = Run(opts)
    with court_site.Site() as served:
        return robot.file(served.url, party_id)


def file_list(opts):
    try:
        ids = json.loads(opts.get("folders-json") or "")
    except ValueError as exc:
        raise Refusal(f"folders_json 解析失败: {exc}")
    if not isinstance(ids, list) or not all(isinstance(i, str) for i in ids):
        raise Refusal("folders_json 须为字符串数组")
    for party_id in ids:
        court_record.check_id(party_id)
    robot = Run(opts)
    counts = {"success": 0, "failed": 0, "skipped": 0}
    errors = []
    with court_site.Site() as served:
        for party_id in ids:
            blocked = precheck(robot.output, party_id)
            if blocked:
                counts["skipped"] += 1
                errors.append({"party_id": party_id, "err": blocked})
                continue
            try:
                result = robot.file(served.url, party_id)
            except court_client.SiteError as err:
                if err.status == 401 and robot.browser is None:
                    raise Refusal(f"登录失败：{err}")
                result = {"ok": False, "error": str(err)}
            except Refusal as refusal:
                if robot.browser is None:
                    raise
                result = {"ok": False, "error": str(refusal)}
            if result.get("ok") and result.get("submitted") is False:
                # Stopped at its preview: a draft waits on the site, nothing was filed.
                counts["failed"] += 1
                errors.append({"party_id": party_id, "err": STOPPED_AT_PREVIEW})
            elif result.get("ok"):
                counts["success"] += 1
            else:
                counts["failed"] += 1
                errors.append({"party_id": party_id, "err": result.get("error", "")})
    return {"ok": True, **counts, "errors": errors}


# ---------------------------------------------------------------- site actions


def _logged_in(opts, served):
    batch = opts.get("batch") or None
    b = court_client.Browser(served.url)
    b.login(court_config.effective(batch), court_config.password_of(batch))
    return b


def _case_of(opts):
    party_id = court_record.check_id(opts.get("party-id"))
    record = court_record.Record(court_record.output_of(opts.get("batch") or None), party_id)
    return party_id, record


def _site_case(b, party_id, record):
    """The site's case of the record, else the newest the site lists for the party."""
    case_id = record.read().get("site_case_id") or ""
    if case_id:
        return case_id
    listed = b.cases_of(party_id)
    if not listed:
        raise Refusal("法院网未找到该案")
    return listed[-1]["site_case_id"]


def view(opts):
    party_id, record = _case_of(opts)
    with court_site.Site() as served:
        b = _logged_in(opts, served)
        b.get(f"/api/cases/{_site_case(b, party_id, record)}/view")
    return {"ok": True, "opened": False}


def sync_status(opts):
    party_id, record = _case_of(opts)
    with court_site.Site() as served:
        b = _logged_in(opts, served)
        case_id = record.read().get("site_case_id") or ""
        if case_id:
            try:
                case = b.get(f"/api/cases/{case_id}")
            except court_client.SiteError as err:
                if err.status != 410:
                    raise
                record.update(site_status="已删除", synced_at=state_files.now_iso())
                return {"ok": True, "found": False, "gone_confirmed": True, "site_status": "已删除"}
        else:
            listed = b.cases_of(party_id)
            if not listed:
                return {"ok": True, "found": False, "gone_confirmed": False}
            case = listed[-1]
    record.update(
        site_case_id=case["site_case_id"], site_status=case["status"], synced_at=state_files.now_iso()
    )
    return {"ok": True, "found": True, "site_status": case["status"], "site_case_id": case["site_case_id"]}


def _confirmed(opts, what):
    if not opts.get("yes"):
        raise Refusal(f"{what}需界面显式确认")


def delete(opts):
    _confirmed(opts, "删除")
    party_id, record = _case_of(opts)
    with court_site.Site() as served:
        b = _logged_in(opts, served)
        b.post(f"/api/cases/{_site_case(b, party_id, record)}/delete")
    # The site's word on the deletion is what a sync reads back; until then
    # the record only knows that a draft existed.
    record.update(status="deleted", site_status=None, deleted_at=state_files.now_iso())
    return {"ok": True}


def withdraw(opts):
    _confirmed(opts, "撤回")
    party_id, record = _case_of(opts)
    with court_site.Site() as served:
        b = _logged_in(opts, served)
        reply = b.post(f"/api/cases/{_site_case(b, party_id, record)}/withdraw")
    record.update(status="withdrawn", site_status=reply["status"], withdrawn_at=state_files.now_iso())
    return {"ok": True}


def mark_deleted(opts):
    _confirmed(opts, "人工标记删除")
    _, record = _case_of(opts)
    record.update(site_status="已删除", marked_deleted_at=state_files.now_iso())
    return {"ok": True}


SITE_ACTIONS = {
    "signal": signal,
    "view": view,
    "sync-status": sync_status,
    "delete": delete,
    "withdraw": withdraw,
    "mark-deleted": mark_deleted,
}
