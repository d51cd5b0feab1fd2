"""Corrections of a batch's 要素信息 table: see atoms/_adjust.py."""
from atoms import _adjust as A
from atoms import _standin as S

if __name__ == "__main__":
    S.main(lambda argv: A.run("element", argv))
