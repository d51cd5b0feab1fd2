"""Step 5 of a case: the evidence catalogue.

    python -m atoms.evidence_dir --party-id X [--batch B]

Writes 证据目录/证据目录-<id>.pdf (and a .docx beside it) from the registered
materials, else the case folder's files.
"""
from atoms import _standin as S
from atoms import _steps

if __name__ == "__main__":
    S.main(lambda argv: _steps.run_step("evidence_dir", argv))
