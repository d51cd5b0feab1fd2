"""Case-folder discovery below a batch's cases folder, and the material files
of one case folder, as the application's case list finds them."""

import os

from atoms._base import paths


def case_folders(cases_dir):
    """Case folders below `cases_dir`, "/"-joined and sorted byte-wise, named
    as scan_case_folders() names them."""
    return scan_case_folders(cases_dir)[0]


NOT_UTF8 = "文件夹名不是有效的 UTF-8，请重命名后再处理: {}"
NOT_UTF8_FILE = "文件名不是有效的 UTF-8，请重命名后再处理: {}"


def scan_case_folders(cases_dir):
    """(case folders, undecodable) below `cases_dir`.

    A folder is a case when it holds a regular file or no sub-folder; hidden
    entries and symbolic links are never followed, so discovery agrees with
    the application's case list. A path that is not valid UTF-8 is named as
    the application names it (shown()) and walked on by its own bytes; such a
    name opens nothing on disk, so it is also in `undecodable` (unless a
    folder truly has that name), for the steps to refuse by name.
    """
    found = {}

    def walk(rel):
        here = os.path.join(cases_dir, rel) if rel else cases_dir
        try:
            entries = list(os.scandir(here))
        except OSError:
            return
        subs, has_file = [], False
        for entry in entries:
            if entry.name.startswith("."):
                continue
            try:
                if entry.is_dir(follow_symlinks=False):
                    subs.append(entry.name)
                elif entry.is_file(follow_symlinks=False):
                    has_file = True
            except OSError:
                continue
        if rel and (has_file or not subs):
            name = paths.shown(rel)
            found[name] = found.get(name, False) or paths.decodable(rel)
            return
        for name in sorted(subs, key=lambda n: paths.name_bytes(paths.shown(n))):
            walk(f"{rel}/{name}" if rel else name)

    walk("")
    folders = sorted(found, key=paths.name_bytes)
    return folders, {name for name in folders if not found[name]}


def material_files(folder_path):
    """Regular files directly in a case folder, hidden ones left out."""
    try:
        entries = sorted(os.scandir(folder_path), key=lambda e: paths.name_bytes(e.name))
    except OSError:
        return []
    return [e for e in entries if not e.name.startswith(".") and e.is_file(follow_symlinks=False)]
