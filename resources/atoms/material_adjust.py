"""Material flags of a case: files that stay local and are not uploaded.

    python -m atoms.material_adjust set-upload-flag --batch B --party-id X
        --filenames-json JSON [--off]

Without --off the named files get the "不上传" mark; --off removes it. The
mark is kept in the case's index.json: on the register entry of the file
("不上传": true) and in the list "不上传文件", so the evidence catalogue and
the court upload can leave the files out. The files themselves stay.

The correction actions of the material list (chat, preview, apply and the
rule actions) are those of _documents/rules.py, answered as results.

The caller of set-upload-flag counts any answer as success, so every refusal ends the run with
the reason on stderr, no RESULT line and exit status 1.
"""

import json
import os

from atoms._base import case_store
from atoms._base import flags
from atoms._base import name_checks
from atoms._base import paths
from atoms._base import run_result
from atoms._base import state_files
from atoms._base.refusal import Refusal
from atoms._corrections import rule_actions
from atoms._documents import rules as doc_rules


ACTIONS = {"set-upload-flag": (("batch", "party-id", "filenames-json"), ("off",))}


def _names(text):
    try:
        names = json.loads(text)
    except ValueError as exc:
        raise Refusal(f"文件名列表不是合法 JSON: {exc}")
    if not isinstance(names, list) or not all(isinstance(n, str) for n in names):
        raise Refusal("文件名列表须为字符串数组")
    return list(dict.fromkeys(names))


def _check_file(folder, name):
    name_checks.check_name(name, "文件名")
    if not case_store.is_material(name):
        raise Refusal(f"不是案件材料文件：{name}")
    path = os.path.join(folder, name)
    if not os.path.isfile(path) or not paths.inside(folder, path):
        raise Refusal(f"文件不存在：{name}")


def set_upload_flag(opts):
    flags.require(opts, ACTIONS["set-upload-flag"][0])
    names = _names(opts["filenames-json"])
    folder = case_store.named_case(opts)
    for name in names:
        _check_file(folder, name)
    off = bool(opts.get("off"))
    with state_files.locked():
        index = case_store.load_index(folder, f"案件尚未完成材料识别（缺少 index.json）：{opts['party-id']}")
        marked = case_store.not_uploaded_names(index)
        marked = [n for n in marked if n not in names] if off else marked + names
        marked = case_store.set_not_uploaded(index, marked)
        case_store.save_index(folder, index)
    return {"ok": True, "party_id": opts["party-id"], "off": off, "files": names, "not_uploaded": marked}


def _dispatch(argv):
    _action, opts = flags.parse(argv, actions=ACTIONS)
    return set_upload_flag(opts)


def run(argv):
    if argv and argv[0] in rule_actions.ACTIONS:
        return doc_rules.run("material", argv)
    return case_store.without_result(_dispatch, argv)


if __name__ == "__main__":
    run_result.main(run)
