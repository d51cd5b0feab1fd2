"""The floor of a dashboard inspection: a bare loop that opens and parses the
files atoms.inspect reads: the batch store, the ledger (CSV), table 3, the
two document folders' listings, each case folder's listing (discovery), and
of every case its data files (basic.json, index.json, checks.json).

    python3 bench/bare_read.py OUTPUT_DIR CASES_DIR LEDGER STORE

Used by inspect_bench.py; it is no test.
"""
import csv
import json
import os
import sys


def main(out, cases, ledger, store):
    with open(store, encoding="utf-8") as f:
        json.load(f)
    with open(ledger, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    with open(os.path.join(out, "tables", "case.json"), encoding="utf-8") as f:
        json.load(f)
    documents = len(os.listdir(os.path.join(out, "民事起诉状"))) + len(os.listdir(os.path.join(out, "证据目录")))
    found = 0
    for entry in os.scandir(cases):
        if entry.is_dir():
            found += sum(1 for _ in os.scandir(entry.path))
    files = os.path.join(out, "files")
    parsed = 0
    for pid in os.listdir(files):
        for name in ("basic.json", "index.json", "checks.json"):
            try:
                with open(os.path.join(files, pid, name), encoding="utf-8") as f:
                    json.load(f)
                parsed += 1
            except FileNotFoundError:
                pass
    print(parsed, found, len(rows), documents)


if __name__ == "__main__":
    main(*sys.argv[1:5])
