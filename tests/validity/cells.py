"""Cell references and the text rules of SpreadsheetML that the checks share."""

import re

MAX_ROW = 1048576
MAX_COLUMN = 16384
_REF = re.compile(r"^\$?([A-Za-z]{1,3})\$?([0-9]{1,7})$")
_ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")
XML_WHITE_SPACE = " \t\r\n"


def column_number(letters):
    number = 0
    for letter in letters.upper():
        number = number * 26 + ord(letter) - 64
    return number


def column_letters(number):
    letters = ""
    while number:
        number, rest = divmod(number - 1, 26)
        letters = chr(65 + rest) + letters
    return letters


def parse_ref(text):
    """(column, row) of a cell reference such as "B7", or None when it is not one or lies
    outside the sheet."""
    match = _REF.match(text or "")
    if not match:
        return None
    column, row = column_number(match.group(1)), int(match.group(2))
    if not (1 <= column <= MAX_COLUMN and 1 <= row <= MAX_ROW):
        return None
    return column, row


def parse_range(text):
    """((column, row), (column, row)) of "A1:C3" or of a single cell, corners ordered, or None."""
    first, _, last = (text or "").partition(":")
    start, end = parse_ref(first), parse_ref(last or first)
    if start is None or end is None:
        return None
    return ((min(start[0], end[0]), min(start[1], end[1])),
            (max(start[0], end[0]), max(start[1], end[1])))


def ref_of(column, row):
    return f"{column_letters(column)}{row}"


def decode_escapes(text):
    """The text an ST_Xstring stands for: each _xHHHH_ is the character HHHH."""
    return _ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text or "")


def needs_preserve(text):
    """A text a reader keeps whole only when it is marked xml:space="preserve"."""
    return bool(text) and (text[0] in XML_WHITE_SPACE or text[-1] in XML_WHITE_SPACE)
