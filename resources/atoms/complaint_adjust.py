"""Corrections of a case's civil complaint: the rules, the preview of the
complaint with them simulated, and the chat over the phrase grammar (_documents/rules.py)."""

from atoms._base import run_result
from atoms._documents import rules as doc_rules


if __name__ == "__main__":
    run_result.main(lambda argv: doc_rules.run("complaint", argv))
