"""Step 2 of a case: its scanned material split and registered.

    python -m atoms.ocr --folder F --party-id X [--batch B]

Copies the material files into files/<id>/ (under the names the stored 改名
rules give them) and writes index.json with the register and the parties
(saved parties are kept; the main parties' ledger fields are taken from the
ledger again; the files the user put into the case stay registered).
"""

from atoms._base import run_result
from atoms._steps import steps as case_steps


if __name__ == "__main__":
    run_result.main(lambda argv: case_steps.run_step("ocr", argv))
