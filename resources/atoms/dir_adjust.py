"""Corrections of a case's evidence catalogue: the rules, the catalogue rows
with them applied, and the chat over the phrase grammar (_doc_rules)."""
from atoms import _doc_rules as D
from atoms import _standin as S

if __name__ == "__main__":
    S.main(lambda argv: D.run("evidence", argv))
