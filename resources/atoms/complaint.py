"""Step 4 of a case: the civil complaint.

    python -m atoms.complaint --party-id X [--batch B]

Writes 民事起诉状/民事起诉状-<id>.docx from the case's saved parties (else the
ledger's) and its loan data, addressed to the case's court.
"""
from atoms import _standin as S
from atoms import _steps

if __name__ == "__main__":
    S.main(lambda argv: _steps.run_step("complaint", argv))
