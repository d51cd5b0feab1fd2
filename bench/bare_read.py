"""The floor of a dashboard inspection: a bare loop that opens and parses the
data files atoms.inspect reads of every case (basic.json, index.json,
checks.json), and lists the case folders of the batch as its discovery does.

    python3 bench/bare_read.py OUTPUT_DIR CASES_DIR

Used by inspect_bench.py; it is no test.
"""
import json
import os
import sys


def main(out, cases):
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
    print(parsed, found)


if __name__ == "__main__":
    main(*sys.argv[1:3])
