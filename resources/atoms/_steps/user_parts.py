"""What a new split keeps of a case's index: the parts the user set.

The split writes the case's index.json anew from its folder and its ledger
row. What the user decided on the earlier index is carried over:

    当事人     the saved parties; of the main parties (the first plaintiff
               and the first defendant) only the ledger's fields are taken
               anew, and only where the ledger has a value
    材料       the entries of files the user put into the case (放入案件,
               backfill) while the case still holds them; the split neither
               overwrites such a file nor brings back a file it replaced
    不上传     the marks of files the case still holds, following a file a
               rename rule gives another name

The case's files are copied under the names the stored 改名 rules give them
(laid_out). Everything else a user sets lives outside the index (correction
rules, aliases, chat memory, the filing record, a court set by hand), and no
step writes it.
"""
import os

from atoms._backfill import write as backfill_write
from atoms._base import case_store
from atoms._documents import files as doc_files
from atoms._tables import table_data


# Ledger fields of the main parties, by side.
LEDGER_PARTY_FIELDS = {"原告": ("名称",), "被告": ("名称", "证件号", "电话", "地址")}


def merge_parties(stored, fresh):
    """`fresh` (the parties as the ledger gives them) over saved parties.

    A ledger field with no value refreshes nothing: a ledger without, say,
    a phone column would otherwise wipe the phone the user typed in."""
    if not isinstance(stored, dict):
        return fresh
    merged = dict(stored)
    for side, fields in LEDGER_PARTY_FIELDS.items():
        people = table_data.entries(stored, side)
        main = dict(people[0]) if people else dict(fresh[side][0])
        for field in fields:
            if case_store.text_of(fresh[side][0].get(field)).strip():
                main[field] = fresh[side][0][field]
        merged[side] = [main] + people[1:]
    merged.setdefault("代理人", [])
    return merged


def holds(folder, name):
    """Whether the case's data folder holds material `name` as a file."""
    return case_store.is_material(name) and os.path.isfile(os.path.join(folder, name))


def _materials(index):
    listed = index.get("材料") if isinstance(index, dict) else None
    return [m for m in listed if isinstance(m, dict)] if isinstance(listed, list) else []


def added_entries(earlier, folder):
    """The entries of the `earlier` index of files the user put into the case
    that it still holds."""
    return [
        m
        for m in _materials(earlier)
        if m.get(backfill_write.ADDED) and isinstance(m.get("文件"), str) and holds(folder, m["文件"])
    ]


def held_names(added):
    """Names the split writes no file under: the user's files and the files
    a scan of theirs replaced."""
    names = set()
    for m in added:
        names.add(m["文件"])
        aside = m.get(backfill_write.REPLACED)
        if isinstance(aside, list):
            names.update(n for n in aside if isinstance(n, str))
    return names


class Layout:
    """Where the split puts a case's files: `copies` [(name in the case
    folder, name in the data folder)], `entries` their register entries,
    `kept_out` the case folder's files it leaves alone for the user's own."""

    def __init__(self, materials, added, rules):
        held = held_names(added)
        own = [m for m in materials if m["文件"] not in held]
        names = doc_files.renamed([m["文件"] for m in own], rules, taken=held)
        self.kept_out = [m["文件"] for m in materials if m["文件"] in held]
        self.copies = [(m["文件"], names.get(m["文件"], m["文件"])) for m in own]
        self.entries = []
        for m in own:
            entry = {k: m[k] for k in ("文件", "文件名", "类别", "页数")}
            if m["文件"] in names:
                entry["文件"] = entry["文件名"] = names[m["文件"]]
                entry[doc_files.RENAMED_FROM] = m["文件"]
            self.entries.append(entry)


def laid_out(materials, earlier, folder, rules):
    """The Layout of the case folder's `materials` (its files as the split
    lists them) beside the user's files of the `earlier` index, with the
    stored material `rules` laid over their names."""
    return Layout(materials, added_entries(earlier, folder), rules)


def stale_copies(layout, earlier, folder, sources):
    """Files of the data folder `folder` that are the split's own copies of a
    case file (in `sources`) under a name no rule gives it now: the name a
    rename rule now replaces, and the name a revoked rule gave. Only a file
    holding the case file's very bytes is one; the user's files never are."""
    used = {name for _source, name in layout.copies} | held_names(added_entries(earlier, folder))
    named = {source: source for source, name in layout.copies if name != source}
    for m in _materials(earlier):
        source = m.get(doc_files.RENAMED_FROM)
        if isinstance(source, str) and isinstance(m.get("文件"), str) and not m.get(backfill_write.ADDED):
            named[m["文件"]] = source
    return [
        name
        for name, source in named.items()
        if name not in used
        and holds(folder, name)
        and backfill_write.holds_copy(os.path.join(folder, name), os.path.join(sources, source))
    ]


def _followed(marks, earlier, entries):
    """`marks` moved along with their files: a mark belongs to the case
    folder's file, whatever name a rename rule gives it now or gave it."""
    source_of = {
        m["文件"]: m[doc_files.RENAMED_FROM]
        for m in _materials(earlier)
        if isinstance(m.get(doc_files.RENAMED_FROM), str) and not m.get(backfill_write.ADDED)
    }
    name_of = {m.get(doc_files.RENAMED_FROM, m["文件"]): m["文件"] for m in entries}
    return [name_of.get(source_of.get(n, n), n) for n in marks]


def carried_over(fresh, earlier, saved_parties, folder):
    """The split's new index `fresh` with the user's parts of the `earlier`
    index (None when there was none) and the `saved_parties` laid in."""
    index = dict(fresh)
    index["当事人"] = merge_parties(saved_parties, fresh["当事人"])
    main = table_data.entries(index["当事人"], "被告")
    if main and case_store.text_of(main[0].get("名称")):
        index["被告名称"] = case_store.text_of(main[0].get("名称"))
    added = added_entries(earlier, folder)
    held = held_names(added)
    index["材料"] = [m for m in fresh["材料"] if m["文件"] not in held] + [dict(m) for m in added]
    marks = _followed(case_store.not_uploaded_names(earlier), earlier, fresh["材料"])
    marks = [n for n in marks if holds(folder, n)]
    if marks:
        case_store.set_not_uploaded(index, marks)
    return index
