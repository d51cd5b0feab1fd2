"""Step 2 of a case: its scanned material split and registered.

    python -m atoms.ocr --folder F --party-id X [--batch B]

Copies the material files into files/<id>/ and writes index.json with the
register and the parties (saved parties are kept; the main parties' ledger
fields are taken from the ledger again).
"""
from atoms import _standin as S
from atoms import _steps

if __name__ == "__main__":
    S.main(lambda argv: _steps.run_step("ocr", argv))
