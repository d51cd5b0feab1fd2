"""The storyline of a case, on demand.

    python -m atoms.storyline --party-id X [--batch B]

Writes files/<id>/storyline.md (Markdown).
"""
from atoms import _standin as S
from atoms import _steps

if __name__ == "__main__":
    S.main(lambda argv: _steps.run_step("storyline", argv))
