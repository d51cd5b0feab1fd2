"""Corrections of a case's civil complaint: not built yet; every action is
refused with a result that says so."""
from atoms import _adjust as A
from atoms import _standin as S

if __name__ == "__main__":
    S.main(lambda argv: A.refuse_documents("atoms.complaint_adjust", argv))
