"""The storyline of a case, on demand.

    python -m atoms.storyline --party-id X [--batch B]

Writes files/<id>/storyline.md (Markdown).
"""

from atoms._base import run_result
from atoms._steps import steps as case_steps


if __name__ == "__main__":
    run_result.main(lambda argv: case_steps.run_step("storyline", argv))
