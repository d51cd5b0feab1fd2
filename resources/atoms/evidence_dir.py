"""Step 5 of a case: the evidence catalogue.

    python -m atoms.evidence_dir --party-id X [--batch B]

Writes 证据目录/证据目录-<id>.pdf (and a .docx beside it) from the registered
materials, else the case folder's files.
"""

from atoms._base import run_result
from atoms._steps import steps as case_steps


if __name__ == "__main__":
    run_result.main(lambda argv: case_steps.run_step("evidence_dir", argv))
