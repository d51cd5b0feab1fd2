"""The channel's work on a batch: the connection test, the pending list and
the uploads, each case's files into its case item, with a JSONL audit log in
the batch output folder's log/."""
import os

from atoms import _case as C
from atoms import _filing_config as K
from atoms import _filing_http as H
from atoms import _standin as S

# Which field of a case item answers to which field of the case.
ITEM_FIELDS = {"客户号": "customer_no", "合同编号": "contract_no", "案件识别码": "case_code"}


def run(action, opts):
    return ACTIONS[action](opts)


def _batch(opts):
    S.require(opts, ("batch",))
    return K.check_batch(opts["batch"])


def test_connection(opts):
    batch = opts.get("batch") or None
    if batch:
        K.check_batch(batch)
    settings = K.settings(batch)
    items = H.Service(settings).caseitems(settings["case_package_id"])
    return {"ok": True, "caseitem_count": len(items)}


def _case_value(index, party_id, match_by):
    if match_by == "合同编号":
        loan = index.get("借款") if isinstance(index.get("借款"), dict) else {}
        return C.text_of(loan.get("合同编号")).strip()
    return C.text_of(index.get("案件识别码")).strip() or party_id


def _files(folder, index):
    """(to upload, flagged "不上传", leading out of the case folder) of the
    case's materials that are there. A name the index holds is outside input:
    one that resolves (through ".." or a link) outside the folder is never sent."""
    flagged = C.not_uploaded(index)
    send, kept, outside = [], [], []
    for m in index.get("材料") or []:
        name = m.get("文件") if isinstance(m, dict) else None
        if not isinstance(name, str) or "\0" in name or not os.path.isfile(os.path.join(folder, name)):
            continue
        if not S.inside(folder, os.path.realpath(os.path.join(folder, name))):
            outside.append(name)
        elif name in flagged:
            kept.append(name)
        else:
            send.append(name)
    return send, kept, outside


class Audit:
    """One JSONL line per event; the token is never among its fields."""

    def __init__(self, output, what):
        folder = os.path.join(output, "log")
        os.makedirs(folder, exist_ok=True)
        stamp = S.now_iso().replace(":", "").replace("-", "")
        self.path = os.path.join(folder, f"filing-{what}-{stamp}-{os.getpid()}.jsonl")

    def write(self, **fields):
        with open(self.path, "a", encoding="utf-8") as f:
            f.write(S.compact({"time": S.now_iso(), **fields}) + "\n")


def _find_item(items, field, value):
    if not value:
        return None
    for item in items:
        if str(item.get(field, "")) == value and item.get("id") not in (None, ""):
            return item
    return None


def _upload_case(service, output, party_id, item_id, items, match_by, audit):
    """{uploaded, failed, skipped_files} of one case, or a Refusal for a case
    that cannot be uploaded at all."""
    folder = C.case_folder(output, party_id)
    index = C.load_index(folder, "案件尚未完成材料识别（缺少 index.json）")
    if not item_id:
        value = _case_value(index, party_id, match_by)
        item = _find_item(items, ITEM_FIELDS[match_by], value)
        if item is None:
            raise S.Refusal(f"云端未找到匹配的 caseitem（{match_by}：{value or '空'}）")
        item_id = str(item["id"])
    send, kept, outside = _files(folder, index)
    for name in kept:
        audit.write(party_id=party_id, caseitem_id=item_id, file=name, status="skipped", reason="不上传")
    for name in outside:
        audit.write(party_id=party_id, caseitem_id=item_id, file=name, status="failed",
                    error=f"路径越出案件目录，拒绝: {name}")
    uploaded, failed = 0, len(outside)
    for name in send:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        try:
            service.upload(item_id, name, data)
        except S.Refusal as err:
            failed += 1
            audit.write(party_id=party_id, caseitem_id=item_id, file=name, status="failed", error=str(err))
        else:
            uploaded += 1
            audit.write(party_id=party_id, caseitem_id=item_id, file=name, status="uploaded", bytes=len(data))
    return {"uploaded": uploaded, "failed": failed, "skipped_files": len(kept)}


def upload(opts):
    batch = _batch(opts)
    S.require(opts, ("party-id",))
    party_id = opts["party-id"]
    output = C.batch_output(batch)
    settings = K.settings(batch)
    service = H.Service(settings)
    audit = Audit(output, "upload")
    item_id = opts.get("caseitem-id") or ""
    try:
        items = [] if item_id else service.caseitems(settings["case_package_id"])
        counts = _upload_case(service, output, party_id, item_id, items, settings["match_by"], audit)
    except S.Refusal as err:
        audit.write(party_id=party_id, status="case-failed", error=str(err))
        raise S.Refusal(str(err), party_id=party_id, uploaded=0, failed=0, log_path=audit.path)
    return {"ok": True, "party_id": party_id, **counts, "log_path": audit.path}


def _batch_ids(batch):
    from atoms import _tables as T
    return [pid for _folder, pid, _name in T.batch_cases(C.batch_record(batch))]


def upload_batch(opts):
    batch = _batch(opts)
    output = C.batch_output(batch)
    settings = K.settings(batch)
    package = opts.get("case-package-id") or settings["case_package_id"]
    service = H.Service(settings)
    audit = Audit(output, "upload-batch")
    try:
        items = service.caseitems(package)
    except S.Refusal as err:
        audit.write(status="batch-failed", error=str(err))
        raise S.Refusal(str(err), log_path=audit.path)
    ids = _batch_ids(batch)
    counts = {"success": 0, "failed": 0, "skipped": 0, "uploaded_files": 0}
    errors = []
    for party_id in ids:
        if not C.has_file(output, party_id, "index.json"):
            counts["skipped"] += 1
            audit.write(party_id=party_id, status="case-skipped", reason="缺少 index.json")
            continue
        try:
            one = _upload_case(service, output, party_id, "", items, settings["match_by"], audit)
        except S.Refusal as err:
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
    return {"ok": True, "total": len(ids), **counts, "errors": errors,
            "log_path": audit.path}


def list_pending(opts):
    batch = _batch(opts)
    output = C.batch_output(batch)
    ids = [opts["party-id"]] if opts.get("party-id") else _batch_ids(batch)
    pending = []
    for party_id in ids:
        if not C.has_file(output, party_id, "index.json"):
            continue
        send, _kept, _outside = _files(C.case_folder(output, party_id), C.load_index(C.case_folder(output, party_id)))
        pending.append({"party_id": party_id, "files": send})
    return {"ok": True, "pending": pending}


ACTIONS = {"test-connection": test_connection, "list-pending": list_pending,
           "upload": upload, "upload-batch": upload_batch}
