"""Lines on standard output, as the application reads them."""

from atoms._base import json_text
from atoms._base import paths


def say(line):
    # A name that is not UTF-8 (kept by Python as surrogates) is printed as
    # the application reads it; printed as it is, it would end the child
    # wherever the locale's output is strict.
    print(paths.shown(line), flush=True)


def marker(tag, obj):
    say(tag + " " + json_text.compact(obj))
