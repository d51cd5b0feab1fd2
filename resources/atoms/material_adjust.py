"""Material flags of a case: files that stay local and are not uploaded.

    python -m atoms.material_adjust set-upload-flag --batch B --party-id X
        --filenames-json JSON [--off]

Without --off the named files get the "不上传" mark; --off removes it. The
mark is kept in the case's index.json: on the register entry of the file
("不上传": true) and in the list "不上传文件", so the evidence catalogue and
the court upload can leave the files out. The files themselves stay.

The correction actions of the material list (chat, preview, apply and the
rule actions) are those of _doc_rules, answered as results.

The caller of set-upload-flag counts any answer as success, so every refusal ends the run with
the reason on stderr, no RESULT line and exit status 1.
"""
import os

from atoms import _adjust as A
from atoms import _case as C
from atoms import _standin as S

ACTIONS = {"set-upload-flag": (("batch", "party-id", "filenames-json"), ("off",))}
MARK = "不上传"
LIST = "不上传文件"


def _names(text):
    import json

    try:
        names = json.loads(text)
    except ValueError as exc:
        raise S.Refusal(f"文件名列表不是合法 JSON: {exc}")
    if not isinstance(names, list) or not all(isinstance(n, str) for n in names):
        raise S.Refusal("文件名列表须为字符串数组")
    return list(dict.fromkeys(names))


def _check_file(folder, name):
    S.check_name(name, "文件名")
    if not C.is_material(name):
        raise S.Refusal(f"不是案件材料文件：{name}")
    path = os.path.join(folder, name)
    if not os.path.isfile(path) or not S.inside(folder, path):
        raise S.Refusal(f"文件不存在：{name}")


def set_upload_flag(opts):
    S.require(opts, ACTIONS["set-upload-flag"][0])
    names = _names(opts["filenames-json"])
    folder = C.named_case(opts)
    for name in names:
        _check_file(folder, name)
    off = bool(opts.get("off"))
    with S.locked():
        index = C.load_index(folder, f"案件尚未完成材料识别（缺少 index.json）：{opts['party-id']}")
        marked = [n for n in index.get(LIST) or [] if isinstance(n, str)]
        if off:
            marked = [n for n in marked if n not in names]
        else:
            marked += [n for n in names if n not in marked]
        index[LIST] = marked
        for entry in index.get("材料") or []:
            if not isinstance(entry, dict):
                continue
            name = entry.get("文件") or entry.get("文件名")
            if name in marked:
                entry[MARK] = True
            else:
                entry.pop(MARK, None)
        C.save_index(folder, index)
    return {"ok": True, "party_id": opts["party-id"], "off": off, "files": names, "not_uploaded": marked}


def _dispatch(argv):
    _action, opts = S.parse(argv, actions=ACTIONS)
    return set_upload_flag(opts)


def run(argv):
    if argv and argv[0] in A.ACTIONS:
        from atoms import _doc_rules as D

        return D.run("material", argv)
    return C.without_result(_dispatch, argv)


if __name__ == "__main__":
    S.main(run)
