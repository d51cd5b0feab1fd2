"""Corrections of a batch's 要素信息 table: see atoms/_corrections/table_rules.py."""

from atoms._base import run_result
from atoms._corrections import table_rules


if __name__ == "__main__":
    run_result.main(lambda argv: table_rules.run("element", argv))
