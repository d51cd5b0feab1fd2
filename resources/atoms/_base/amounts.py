"""Amounts: what a ledger cell, a table cell or a correction states, and the
one form the documents write them in ("30,000.00元").

A ledger often writes an amount with its unit or currency sign: "30000元",
"3万元", "¥30,000.00", "3.5万". Each is read as the amount it states, so no
reader keeps the unit and then adds its own.
"""
import decimal
import re

from atoms._base import case_store


UNIT = "元"
MISSING = "（待补）"
_CENT = decimal.Decimal("0.01")
_TEN_THOUSAND = 10000
# The sign may stand either side of the currency sign ("-¥30.00", "¥-30.00").
_STATED = re.compile(r"(?P<sign>[+-]?)[¥￥]?(?P<inner>[+-]?)(?P<number>\d+\.?\d*|\.\d+)(?P<wan>万)?元?")
_BLANKS = re.compile(r"\s+")


def amount_of(value):
    """The amount `value` states, as a Decimal: 万 counts ten thousand; 元, ¥,
    thousands separators and blanks are dropped. None when it states none."""
    text = _BLANKS.sub("", case_store.text_of(value)).replace(",", "")
    m = _STATED.fullmatch(text)
    if not m or (m["sign"] and m["inner"]):
        return None
    amount = decimal.Decimal(m["number"])
    if m["wan"]:
        amount *= _TEN_THOUSAND
    return -amount if "-" in (m["sign"], m["inner"]) else amount


def _cents(amount):
    """`amount` to the cent, half up; a zero is never negative. None when
    it has more digits than an amount is worked to."""
    try:
        cents = amount.quantize(_CENT, decimal.ROUND_HALF_UP)
    except decimal.InvalidOperation:
        return None
    return cents.copy_abs() if cents.is_zero() else cents


def amount_text(value):
    """The figure of an amount as the documents write it, before its unit:
    thousands separators and two decimals ("30,000.00"). A text that states
    no amount is written as it is, without a unit of its own (the writer adds
    it); an empty or blank one as "（待补）"."""
    amount = amount_of(value)
    cents = _cents(amount) if amount is not None else None
    if cents is not None:
        return f"{cents:,.2f}"
    text = case_store.text_of(value).strip()
    return text.removesuffix(UNIT).strip() or MISSING


def yuan_text(value):
    """An amount with its unit, the one form of every document: "30,000.00元"."""
    return amount_text(value) + UNIT


def plain_text(value):
    """An amount as a table cell or a stored rule holds it: two decimals, no
    separators ("35010.55"); empty when `value` states none."""
    return total_text([value])


def total_text(values):
    """The sum of the amounts `values` state, as a table cell holds it: two
    decimals, no separators ("35010.55"); empty unless each states one."""
    amounts = [amount_of(v) for v in values]
    if any(a is None for a in amounts):
        return ""
    cents = _cents(sum(amounts, decimal.Decimal(0)))
    return "" if cents is None else f"{cents:f}"
