"""Step 4 of a case: the civil complaint.

    python -m atoms.complaint --party-id X [--batch B]

Writes 民事起诉状/民事起诉状-<id>.docx from the case's saved parties (else the
ledger's) and its loan data, addressed to the case's court.
"""

from atoms._base import run_result
from atoms._steps import steps as case_steps


if __name__ == "__main__":
    run_result.main(lambda argv: case_steps.run_step("complaint", argv))
