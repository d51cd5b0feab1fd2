"""What a new split keeps of a case's index: the parts the user set.

The split writes the case's index.json anew from its folder and its ledger
row. What the user decided on the earlier index is carried over:

    当事人     the saved parties; of the main parties (the first plaintiff
               and the first defendant) only the ledger's fields are taken
               anew, and only where the ledger has a value
    不上传     the marks of files the case still holds under the same name

Everything else a user sets lives outside the index (correction rules,
aliases, chat memory, the filing record, a court set by hand), and no step
writes it.
"""
import os

from atoms._base import case_store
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


def carried_over(fresh, earlier, saved_parties, folder):
    """The split's new index `fresh` with the user's parts of the `earlier`
    index (None when there was none) and the `saved_parties` laid in."""
    index = dict(fresh)
    index["当事人"] = merge_parties(saved_parties, fresh["当事人"])
    main = table_data.entries(index["当事人"], "被告")
    if main and case_store.text_of(main[0].get("名称")):
        index["被告名称"] = case_store.text_of(main[0].get("名称"))
    marks = [n for n in case_store.not_uploaded_names(earlier) if holds(folder, n)]
    if marks:
        case_store.set_not_uploaded(index, marks)
    return index
