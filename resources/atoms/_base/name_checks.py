"""The checks of names the user gives: batch names, case identifiers, file
and folder names about to be made."""

from atoms._base.refusal import Refusal


def check_name(value, what):
    """Refuse a name that could leave the folder it names something in."""
    if value is None or value.strip() == "" or value in (".",):
        raise Refusal(f"{what}不能为空")
    if "\0" in value:
        raise control_refusal(value, what)
    if "/" in value or "\\" in value or ".." in value:
        raise Refusal(f"{what}不能包含 / \\ 或 ..: {value}")
    return value


NAME_BYTES = 255


def check_new_name(value, what):
    """Refuse a name about to be given that could not name a file everywhere it goes.

    On top of check_name: at most 255 bytes in UTF-8 (a file name's limit) and
    no control characters (line breaks, tabs and the like). Names stored before
    these rules still work: only new names are checked.
    """
    check_name(value, what)
    return _check_made(value, what)


def check_file_name(value, what):
    """Refuse a file or folder name about to be made that is not one plain
    path component: empty, "." or "..", holding "/" or "\\", or failing the
    rules of new names (length, control characters). Unlike check_name, ".."
    inside a longer name ("合同..pdf") is a name like any other."""
    if value is None or value.strip() == "":
        raise Refusal(f"{what}不能为空")
    if value in (".", ".."):
        raise Refusal(f"{what}不能为 . 或 ..")
    if "\0" in value:
        raise control_refusal(value, what)
    if "/" in value or "\\" in value:
        raise Refusal(f"{what}不能包含 / 或 \\: {value}")
    return _check_made(value, what)


def _check_made(value, what):
    size = len(value.encode("utf-8", "surrogateescape"))
    if size > NAME_BYTES:
        raise Refusal(f"{what}过长：{size} 字节，最多 {NAME_BYTES} 字节（UTF-8）")
    if any(ord(ch) < 0x20 or 0x7F <= ord(ch) <= 0x9F for ch in value):
        raise control_refusal(value, what)
    return value


def control_refusal(value, what):
    return Refusal(f"{what}不能包含控制字符（换行、制表符等）: {value!r}")
