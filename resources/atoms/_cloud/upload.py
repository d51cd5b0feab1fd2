"""The channel's work on a batch: the connection test, the pending list and
the uploads, each case's files into its case item, with a JSONL audit log in
the batch output folder's log/."""
import os
import stat

from atoms._base import case_store
from atoms._base import causes
from atoms._base import discovery
from atoms._base import flags
from atoms._base import json_text
from atoms._base import name_checks
from atoms._base import paths
from atoms._base import state_files
from atoms._base import whole_files
from atoms._base.refusal import Refusal
from atoms._cloud import config as filing_config
from atoms._cloud import http as filing_http
from atoms._tables import table_data


# Which field of a case item answers to which field of the case.
ITEM_FIELDS = {"客户号": "customer_no", "合同编号": "contract_no", "案件识别码": "case_code"}


def run(action, opts):
    return ACTIONS[action](opts)


def _batch(opts):
    flags.require(opts, ("batch",))
    return filing_config.check_batch(opts["batch"])


def test_connection(opts):
    batch = opts.get("batch") or None
    if batch:
        filing_config.check_batch(batch)
    settings = filing_config.settings(batch)
    items = filing_http.Service(settings).caseitems(settings["case_package_id"])
    return {"ok": True, "caseitem_count": len(items)}


def _case_value(index, party_id, match_by):
    if match_by == "合同编号":
        loan = index.get("借款") if isinstance(index.get("借款"), dict) else {}
        return case_store.text_of(loan.get("合同编号")).strip()
    return case_store.text_of(index.get("案件识别码")).strip() or party_id


def _files(real_folder, index):
    """(to upload, flagged "不上传", missing, refused) of the case's listed
    materials, `real_folder` the case folder's real path; `refused` holds
    (name, why). A name the index holds is outside input: one that is no
    text, holds a NUL, is not UTF-8, resolves (through ".." or a link)
    outside the folder or names no regular file is never sent."""
    flagged = case_store.not_uploaded(index)
    send, kept, missing, refused = [], [], [], []
    for m in index.get("材料") or []:
        name = m.get("文件") if isinstance(m, dict) else None
        why = _refusal(real_folder, name)
        if why == _MISSING:
            missing.append(name)
        elif why:
            refused.append((name if isinstance(name, str) else json_text.compact(name), why))
        elif name in flagged:
            kept.append(name)
        else:
            send.append(name)
    return send, kept, missing, refused


_MISSING = "文件不存在"


def _refusal(real_folder, name):
    """Why a listed name is not uploaded (_MISSING when it names nothing), or None."""
    if not isinstance(name, str) or not name:
        return f"文件名不是文本，拒绝: {json_text.compact(name)}"
    if "\0" in name:
        return str(name_checks.control_refusal(name, "文件名"))
    if not paths.decodable(name):
        return discovery.NOT_UTF8_FILE.format(paths.shown(name))
    path = os.path.join(real_folder, name)
    info = _plain_entry(path, name)
    if info is _MISSING:
        return _MISSING
    if info is None:
        if os.path.commonpath([real_folder, os.path.realpath(path)]) != real_folder:
            return f"路径越出案件目录，拒绝: {name}"
        try:
            info = os.stat(path)
        except FileNotFoundError:
            return _MISSING
        except OSError as exc:
            return f"{causes.cause_of(exc)}，拒绝: {name}"
    if not stat.S_ISREG(info.st_mode):
        return f"不是普通文件，拒绝: {name}"
    return None


def _plain_entry(path, name):
    """What one look at `path` tells of a plain name (no "/", no "." or "..")
    in a folder whose path is real: such an entry lies inside the folder
    unless it is a link. Its lstat, _MISSING, or None when the name must be
    resolved in full (not plain, a link, or an error the full check reports)."""
    if "/" in name or name in (".", ".."):
        return None
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        return _MISSING
    except OSError:
        return None
    return None if stat.S_ISLNK(info.st_mode) else info


class Audit:
    """One JSONL line per event; the token is never among its fields."""

    def __init__(self, output, what):
        folder = os.path.join(output, "log")
        os.makedirs(folder, exist_ok=True)
        stamp = state_files.now_iso().replace(":", "").replace("-", "")
        self.path = os.path.join(folder, f"filing-{what}-{stamp}-{os.getpid()}.jsonl")

    def write(self, **fields):
        if isinstance(fields.get("file"), str):
            fields["file"] = paths.shown(fields["file"])
        whole_files.append_line(self.path, json_text.compact({"time": state_files.now_iso(), **fields}))


class Items:
    """The package's case items by the value of the field the cases are
    matched on: for each value, the first item with an id."""

    def __init__(self, items, match_by):
        self.match_by = match_by
        field = ITEM_FIELDS[match_by]
        self._by_value = {}
        for item in items:
            if item.get("id") not in (None, ""):
                self._by_value.setdefault(str(item.get(field, "")), item)

    def find(self, value):
        return self._by_value.get(value) if value else None


def _upload_case(service, output, party_id, item_id, items, audit):
    """{uploaded, failed, skipped_files} of one case, or a Refusal for a case
    that cannot be uploaded at all. `items` (Items) is used when `item_id` is empty."""
    folder = case_store.real_case_folder(output, party_id)
    index = case_store.load_index(folder, "案件尚未完成材料识别（缺少 index.json）")
    if not item_id:
        match_by = items.match_by
        value = _case_value(index, party_id, match_by)
        item = items.find(value)
        if item is None:
            raise Refusal(f"云端未找到匹配的 caseitem（{match_by}：{value or '空'}）")
        item_id = str(item["id"])
    send, kept, missing, refused = _files(folder, index)
    for name in kept:
        audit.write(party_id=party_id, caseitem_id=item_id, file=name, status="skipped", reason="不上传")
    for name in missing:
        audit.write(party_id=party_id, caseitem_id=item_id, file=name, status="skipped", reason=_MISSING)
    for name, why in refused:
        audit.write(party_id=party_id, caseitem_id=item_id, file=name, status="failed", error=why)
    uploaded, failed = 0, len(refused)
    for name in send:
        try:
            with whole_files.open_read(os.path.join(folder, name)) as f:
                data = f.read()
            service.upload(item_id, name, data)
        except (Refusal, OSError) as err:
            failed += 1
            error = f"读取失败：{causes.os_failure(err)}" if isinstance(err, OSError) else str(err)
            audit.write(party_id=party_id, caseitem_id=item_id, file=name, status="failed", error=error)
        else:
            uploaded += 1
            audit.write(party_id=party_id, caseitem_id=item_id, file=name, status="uploaded", bytes=len(data))
    return {"uploaded": uploaded, "failed": failed, "skipped_files": len(kept)}


def upload(opts):
    batch = _batch(opts)
    flags.require(opts, ("party-id",))
    party_id = opts["party-id"]
    output = case_store.batch_output(batch)
    settings = filing_config.settings(batch)
    service = filing_http.Service(settings)
    audit = Audit(output, "upload")
    item_id = opts.get("caseitem-id") or ""
    try:
        items = None
        if not item_id:
            items = Items(service.caseitems(settings["case_package_id"]), settings["match_by"])
        counts = _upload_case(service, output, party_id, item_id, items, audit)
    except Refusal as err:
        audit.write(party_id=party_id, status="case-failed", error=str(err))
        raise Refusal(str(err), party_id=party_id, uploaded=0, failed=0, log_path=audit.path)
    return {"ok": True, "party_id": party_id, **counts, "log_path": audit.path}


def _batch_ids(batch):
    return [pid for _folder, pid, _name in table_data.batch_cases(case_store.batch_record(batch))]


def upload_batch(opts):
    batch = _batch(opts)
    output = case_store.batch_output(batch)
    settings = filing_config.settings(batch)
    package = opts.get("case-package-id") or settings["case_package_id"]
    service = filing_http.Service(settings)
    audit = Audit(output, "upload-batch")
    try:
        items = Items(service.caseitems(package), settings["match_by"])
    except Refusal as err:
        audit.write(status="batch-failed", error=str(err))
        raise Refusal(str(err), log_path=audit.path)
    ids = _batch_ids(batch)
    counts = {"success": 0, "failed": 0, "skipped": 0, "uploaded_files": 0}
    errors = []
    for party_id in ids:
        if not case_store.has_file(output, party_id, "index.json"):
            counts["skipped"] += 1
            audit.write(party_id=party_id, status="case-skipped", reason="缺少 index.json")
            continue
        try:
            one = _upload_case(service, output, party_id, "", items, audit)
        except Refusal as err:
            counts["failed"] += 1
            errors.append({"party_id": party_id, "err": str(err)})
            audit.write(party_id=party_id, status="case-failed", error=str(err))
            continue
        counts["uploaded_files"] += one["uploaded"]
        if one["failed"]:
            counts["failed"] += 1
            errors.append({"party_id": party_id, "err": f"{one['failed']} 个文件上传失败"})
        else:
            counts["success"] += 1
    return {"ok": True, "total": len(ids), **counts, "errors": errors, "log_path": audit.path}


def list_pending(opts):
    batch = _batch(opts)
    output = case_store.batch_output(batch)
    ids = [opts["party-id"]] if opts.get("party-id") else _batch_ids(batch)
    pending = []
    for party_id in ids:
        if not case_store.has_file(output, party_id, "index.json"):
            continue
        folder = case_store.real_case_folder(output, party_id)
        send = _files(folder, case_store.load_index(folder))[0]
        pending.append({"party_id": party_id, "files": send})
    return {"ok": True, "pending": pending}


ACTIONS = {
    "test-connection": test_connection,
    "list-pending": list_pending,
    "upload": upload,
    "upload-batch": upload_batch,
}
