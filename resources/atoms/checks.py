"""Step 6 of a case: the quality checks.

    python -m atoms.checks --party-id X [--batch B]

Writes files/<id>/checks.json (stamp, rate clause, litigation completeness and
correctness, online-filing precheck).
"""
from atoms import _standin as S
from atoms import _steps

if __name__ == "__main__":
    S.main(lambda argv: _steps.run_step("checks", argv))
