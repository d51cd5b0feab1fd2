"""The phrase grammar of the document corrections (complaint, evidence
catalogue, materials): what a chat message asks for, as operations. No
language model: a few fixed forms, the examples of the views' hints among
them. Quotes 「」“”"' around a name are optional.
"""
import re

from atoms._base import amounts


_Q = r"[「“\"']?"
_E = r"[」”\"']?"


def _clean(text):
    text = text.strip().rstrip("。.；;")
    for left, right in (("「", "」"), ("“", "”"), ('"', '"'), ("'", "'")):
        if len(text) >= 2 and text.startswith(left) and text.endswith(right):
            return text[len(left) : -len(right)].strip()
    return text.strip()


def _names(text):
    """ "A和B、C与D" → [A, B, C, D]."""
    return [_clean(p) for p in re.split(r"[和与、,，]|以及", text) if _clean(p)]


def _op(kind, target, value=None, **extra):
    op = {"type": kind, "target": target}
    if value is not None:
        op["value"] = value
    op.update(extra)
    return op


def complaint(message):
    text = message.strip()
    m = re.fullmatch(r"(?:删掉|删除)(?:含有?|包含)\s*" + _Q + r"(.+?)" + _E + r"\s*的段落[。.]?", text)
    if m:
        return [_op("删除段落", _clean(m.group(1)))]
    m = re.fullmatch(r"在\s*" + _Q + r"(.+?)" + _E + r"\s*(?:之?后)(?:增加|添加|加上)[:：]?\s*(.+)", text, re.S)
    if m:
        return [_op("增加段落", _clean(m.group(1)), _clean(m.group(2)))]
    m = re.fullmatch(r"(.+?)提取错了[，,]\s*应该?是\s*(.+)", text)
    if m:
        return [_op("纠正提取值", _clean(m.group(1)), _clean(m.group(2)))]
    m = re.fullmatch(r"纠正\s*(.+?)\s*[=＝]\s*(.+)", text)
    if m:
        return [_op("纠正提取值", _clean(m.group(1)), _clean(m.group(2)))]
    m = re.fullmatch(r"(本金|利息|诉请金额)\s*改(?:成|为)\s*(.+?)[。.]?", text)
    if m and amounts.amount_of(m.group(2)) is not None:
        return [_op("改诉请金额", m.group(1), amounts.plain_text(m.group(2)))]
    m = re.fullmatch(r"把\s*(.+?)\s*改(?:成|为)\s*(.+)", text, re.S)
    if m:
        return [_op("替换文案", _clean(m.group(1)), _clean(m.group(2)))]
    return []


def _listing(text, merge_word):
    """Operations common to the catalogue and the materials."""
    m = re.fullmatch(r"把\s*(.+?)\s*的证明事项改(?:成|为)\s*(.+)", text, re.S)
    if m:
        return [_op("证明事项", _clean(m.group(1)), _clean(m.group(2)))]
    m = re.fullmatch(r"(?:排除|去掉|不要)\s*(.+)", text)
    if m:
        return [_op("排除", _clean(m.group(1)))]
    m = re.fullmatch(r"恢复\s*(.+)", text)
    if m and not text.startswith("恢复上传"):
        return [_op("恢复", _clean(m.group(1)))]
    m = re.fullmatch(r"把\s*(.+?)\s*改名(?:叫|为|成)\s*(.+)", text)
    if m:
        return [_op("改名", _clean(m.group(1)), _clean(m.group(2)))]
    return None


def evidence(message):
    text = message.strip()
    found = _listing(text, "合并")
    if found is not None:
        return found
    m = re.fullmatch(r"把?\s*(.+?)\s*合并(?:为|成)一行(?:[，,]?\s*(?:叫|名为)\s*(.+))?[。.]?", text)
    if m:
        members = _names(m.group(1))
        if len(members) >= 2:
            return [_op("合并", members, _clean(m.group(2) or ""))]
    m = re.fullmatch(r"把?\s*(.+?)\s*(?:放|排)(?:在|到)?第一(?:项|个|位)[。.]?", text)
    if m:
        return [_op("顺序", _clean(m.group(1)), [_clean(m.group(1))])]
    return []


def material(message):
    text = message.strip()
    m = re.fullmatch(r"(?:把\s*)?(.+?)\s*(?:标记)?不上传[。.]?", text)
    if m and not text.startswith("恢复"):
        return [_op("不上传", _clean(m.group(1)))]
    m = re.fullmatch(r"(?:把\s*)?(.+?)\s*恢复上传[。.]?|恢复上传\s*(.+)", text)
    if m:
        return [_op("恢复上传", _clean(m.group(1) or m.group(2)))]
    m = re.fullmatch(
        r"把\s*(.+?)\s*第\s*([0-9,，、\-~ ]+)\s*页(?:单独)?(?:拆出来|抽出来|拆分出来)" r"(?:[，,]?\s*(?:叫|名为)\s*(.+))?[。.]?",
        text,
    )
    if m:
        pages = _pages(m.group(2))
        if pages:
            source = _clean(m.group(1))
            name = _clean(m.group(3) or "") or f"{source}-第{'、'.join(map(str, pages))}页.pdf"
            return [_op("拆分抽页", source, name, pages=pages)]
    m = re.fullmatch(r"把\s*(.+?)\s*合并(?:成|为)\s*(.+)", text)
    if m and "一行" not in m.group(2):
        members = _names(m.group(1))
        if len(members) >= 2:
            return [_op("拆分合并", members, _clean(m.group(2)))]
    found = _listing(text, "拆分合并")
    return found if found is not None else []


def _pages(text):
    pages = []
    for part in re.split(r"[,，、 ]+", text.strip()):
        if not part:
            continue
        span = re.fullmatch(r"(\d+)\s*[-~]\s*(\d+)", part)
        if span:
            lo, hi = int(span.group(1)), int(span.group(2))
            if lo < 1 or hi < lo or hi - lo > 500:
                return []
            pages += range(lo, hi + 1)
        elif part.isdigit() and int(part) >= 1:
            pages.append(int(part))
        else:
            return []
    return list(dict.fromkeys(pages))


PARSERS = {"complaint": complaint, "evidence": evidence, "material": material}
FORMS = {
    "complaint": "「把「A」改成「B」」「删掉含「X」的段落」「在「X」后增加：文字」「本金改成 15000.00」「民族提取错了，应该是壮族」",
    "evidence": "「把X的证明事项改成Y」「排除X」「恢复X」「把X改名叫Y」「A和B合并为一行」「X放第一项」",
    "material": "「把X的证明事项改成Y」「排除X」「恢复X」「把X改名叫Y」「把A和B合并成C」「把X第1页单独拆出来」「X不上传」「X恢复上传」",
}
TYPES = {
    "complaint": ("替换文案", "纠正提取值", "改诉请金额", "增加段落", "删除段落"),
    "evidence": ("证明事项", "排除", "恢复", "改名", "合并", "顺序"),
    "material": ("证明事项", "排除", "恢复", "改名", "拆分合并", "拆分抽页", "不上传", "恢复上传"),
}
