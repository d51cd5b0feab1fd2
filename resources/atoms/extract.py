"""Step 1 of a case: its basic data from the ledger row and its folder.

    python -m atoms.extract --folder F [--batch B]

Writes files/<id>/basic.json; answers the case's `party_id` and `法院省份`
(the court's province when the ledger gives one, else empty).
"""

from atoms._base import run_result
from atoms._steps import steps as case_steps


if __name__ == "__main__":
    run_result.main(lambda argv: case_steps.run_step("extract", argv))
