"""Step 6 of a case: the quality checks.

    python -m atoms.checks --party-id X [--batch B]

Writes files/<id>/checks.json (stamp, rate clause, litigation completeness and
correctness, online-filing precheck).
"""

from atoms._base import run_result
from atoms._steps import steps as case_steps


if __name__ == "__main__":
    run_result.main(lambda argv: case_steps.run_step("checks", argv))
