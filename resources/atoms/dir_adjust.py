"""Corrections of a case's evidence catalogue: the rules, the catalogue rows
with them applied, and the chat over the phrase grammar (_documents/rules.py)."""

from atoms._base import run_result
from atoms._documents import rules as doc_rules


if __name__ == "__main__":
    run_result.main(lambda argv: doc_rules.run("evidence", argv))
