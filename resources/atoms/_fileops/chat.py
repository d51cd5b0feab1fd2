"""The organiser chat's phrase grammar: one request, cut into clauses, each
read by the first rule that fits. No model; the same words give the same
operations every time.

Understood (examples):
    只看姓王的 / 搜索 张三 / 清除搜索
    按序号降序 / 按姓名升序排序
    重置列表
    把张三的显示名改为 重点-张三 / 显示名统一为 {案件识别码}_{姓名} / {案件识别码}_{姓名}
    把所有案件的诉状改名为 诉状_姓名
    把全部案件的诉状复制到「诉状」文件夹，命名为 姓名
    把各案件的借款合同移动到「合同」文件夹
    把批次文件夹「诉状」改名为「起诉状」
    把附件1、附件2复制到各案件 (with --files)
"""
import re


LIST, FILES = "列表", "文件"
SORT_KEYS = ("序号", "姓名", "状态", "编号", "文件夹")
# A clause starts again at these words after a comma.
_STARTS = r"把|按|只看|重置|搜索|显示名"
_ALL = r"(?:所有|全部|各|每个)?(?:案件)?的?"
_QUOTED = r"[「『“\"]?([^「」『』“”\"，,]+?)[」』”\"]?"

HELP = (
    "可以让我：只看姓王的、按序号降序、重置列表、把某案件的显示名改为…、按模板统一显示名（如 {案件识别码}_{姓名}）、"
    "把所有案件的诉状改名为…、把全部案件的诉状复制到「诉状」文件夹、把各案件的某文件移动到「某」文件夹。"
)


def clauses(message):
    parts = re.split(r"[；;\n]+|[，,]\s*(?=" + _STARTS + ")", message)
    return [p.strip(" \t，,。") for p in parts if p.strip(" \t，,。")]


def _rule_reset(text, _files):
    if re.fullmatch(r"(?:重置|恢复)(?:列表)?|清除(?:搜索|筛选)?(?:和|与)?(?:排序)?|恢复原样", text):
        return {"域": LIST, "type": "重置"}, "已重置列表。"
    return None


def _rule_search(text, _files):
    m = re.fullmatch(r"只看姓(.+?)的?(?:案件)?", text)
    if m:
        return {"域": LIST, "type": "搜索", "query": m.group(1), "fields": ["姓名"]}, f"只显示姓{m.group(1)}的案件。"
    if re.fullmatch(r"清除搜索|取消筛选|显示全部", text):
        return {"域": LIST, "type": "搜索", "query": "", "fields": []}, "已清除搜索。"
    m = re.fullmatch(r"(?:只看|搜索|查找|筛选)\s*[「:：]?\s*(.+?)[」]?(?:的案件)?", text)
    if m:
        return {"域": LIST, "type": "搜索", "query": m.group(1), "fields": []}, f"只显示包含「{m.group(1)}」的案件。"
    return None


def _rule_sort(text, _files):
    m = re.fullmatch(r"按\s*(.+?)\s*(升序|降序|倒序|正序)?(?:排序|排列)?", text)
    if not m or m.group(1) not in SORT_KEYS:
        return None
    order = "降序" if m.group(2) in ("降序", "倒序") else "升序"
    return {"域": LIST, "type": "排序", "key": m.group(1), "order": order}, f"已按{m.group(1)}{order}排列。"


def _rule_labels(text, _files):
    m = re.fullmatch(r"(?:(?:把|将)?(?:全部|所有)?(?:案件的?)?显示名(?:统一)?(?:改为|改成|为|设为)\s*)?(\S*\{[^{}]+\}\S*)", text)
    if m:
        return ({"域": LIST, "type": "批量改名", "value": m.group(1)}, f"全部案件的显示名按「{m.group(1)}」设置。")
    m = re.fullmatch(r"(?:把|将)\s*(.+?)\s*的?显示名(?:改为|改成|设为)\s*(\S+)", text) or re.fullmatch(
        r"(?:把|将)?\s*(\S+?)\s*显示为\s*(\S+)", text
    )
    if m:
        return (
            {"域": LIST, "type": "改名", "target": m.group(1), "value": m.group(2)},
            f"「{m.group(1)}」的显示名改为「{m.group(2)}」。",
        )
    return None


def _rule_folder_rename(text, _files):
    m = re.fullmatch(r"把批次(?:文件夹|目录)\s*" + _QUOTED + r"\s*(?:改名为|改名成|重命名为)\s*" + _QUOTED, text)
    if m:
        return (
            {"域": FILES, "type": "文件夹改名", "target": m.group(1), "value": m.group(2)},
            f"批次文件夹「{m.group(1)}」改名为「{m.group(2)}」，请确认。",
        )
    return None


def _rule_file_rename(text, _files):
    m = re.fullmatch(r"把" + _ALL + r"(.+?)\s*(?:改名为|改名成|重命名为)\s*" + _QUOTED, text)
    if m:
        return (
            {"域": FILES, "type": "文件改名", "target": m.group(1), "value": m.group(2)},
            f"各案件的「{m.group(1)}」改名为「{m.group(2)}」，请确认清单。",
        )
    return None


def _rule_gather(text, _files):
    m = re.fullmatch(
        r"把" + _ALL + r"(.+?)\s*(复制|移动)到\s*" + _QUOTED + r"\s*(?:文件夹|目录)?" r"(?:\s*[，,]?\s*命名为\s*(\S+))?",
        text,
    )
    if not m or m.group(3) in ("各案件", "每个案件"):
        return None
    target, verb, folder, name = m.group(1), m.group(2), m.group(3), m.group(4) or ""
    if verb == "移动":
        return (
            {"域": FILES, "type": "移动", "target": target, "value": folder},
            f"把各案件的「{target}」移动到「{folder}」，请确认清单。",
        )
    return (
        {"域": FILES, "type": "归集", "target": target, "value": folder, "name": name},
        f"把各案件的「{target}」复制到「{folder}」，请确认清单。",
    )


def _rule_share(text, files):
    m = re.fullmatch(r"把\s*(.+?)\s*复制到(?:各|每个)案件(?:\s*[，,]?\s*命名为\s*(\S+))?", text)
    if not m:
        return None
    named = [a for a in re.split(r"[、,，和\s]+", m.group(1)) if a]
    sources = [a for a in named if a in files] or (list(files) if m.group(1) in ("附件", "全部附件") else [])
    if not sources:
        return None
    return (
        {"域": FILES, "type": "复制到各案件", "sources": sources, "value": m.group(2) or "", "证明事项": ""},
        "把 " + "、".join(sources) + " 复制到每个案件，请确认清单。",
    )


RULES = (
    _rule_reset,
    _rule_sort,
    _rule_labels,
    _rule_folder_rename,
    _rule_share,
    _rule_gather,
    _rule_file_rename,
    _rule_search,
)


def understand(message, files):
    """(reply, operations, warnings) for one request."""
    replies, ops, warnings = [], [], []
    for clause in clauses(message):
        for rule in RULES:
            found = rule(clause, files)
            if found:
                ops.append(found[0])
                replies.append(found[1])
                break
        else:
            warnings.append(f"没有看懂：{clause}")
    if not ops:
        return HELP, [], warnings
    return "".join(replies), ops, warnings
