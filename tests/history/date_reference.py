#!/usr/bin/env python3
"""Checks the history's date parsing against datetime.strptime(text, "%d.%m.%Y").

Generates texts with a fixed seed (valid dates in several forms, near misses,
digits of several scripts, look-alike digits, white space, stray dots), feeds
them to the probe given as the argument, one JSON string per line, and compares
its verdicts and dates with Python's.
"""
import calendar
import datetime
import json
import random
import subprocess
import sys

# Zero of some scripts' decimal digits (Unicode category Nd).
DECIMAL_ZEROS = [0x30, 0x660, 0x6F0, 0x7C0, 0x966, 0x9E6, 0xE50, 0xFF10, 0x1D7CE, 0x1E950]
# Characters with a digit value that are not decimal digits.
LOOKALIKES = ["\u00b2", "\u00b9", "\u2070", "\u2074", "\u2081", "\u2460", "\u2160", "\u3007",
              "\u4e00", "\u00bd", "\u0f2a"]
OTHERS = [".", ".", " ", " ", "\t", "\u00a0", "\u3000", "-", "/", ",", "\u066b", "a", "\u042f",
          "\u0000", "\ud800", "\udfff", "+", "\n"]


def digit(value, rng):
    return chr(rng.choice(DECIMAL_ZEROS) + value)


def any_char(rng):
    kind = rng.random()
    if kind < 0.5:
        return digit(rng.randrange(10), rng) if rng.random() < 0.5 else str(rng.randrange(10))
    if kind < 0.6:
        return rng.choice(LOOKALIKES)
    return rng.choice(OTHERS)


def part(value, rng, width_choices):
    text = str(value).zfill(rng.choice(width_choices))
    if value < 10 and rng.random() < 0.2:
        text = " " + str(value)
    return text


def valid_date(rng):
    year = rng.choice([rng.randint(1, 9999), rng.randint(1900, 2100), 1, 9999, 2000, 1900])
    month = rng.randint(1, 12)
    day = rng.randint(1, calendar.monthrange(year, month)[1])
    return f"{part(day, rng, [1, 2])}.{part(month, rng, [1, 2])}.{str(year).zfill(4)}"


def near_miss(rng):
    day = rng.choice([0, 1, 9, 10, 19, 28, 29, 30, 31, 32, 39, 40, 99, 100])
    month = rng.choice([0, 1, 2, 4, 9, 10, 12, 13, 20])
    year = rng.choice([0, 1, 4, 24, 100, 1900, 2000, 2023, 2024, 2100, 9999, 10000])
    return (f"{part(day, rng, [1, 2, 3])}.{part(month, rng, [1, 2, 3])}."
            f"{str(year).zfill(rng.choice([2, 3, 4, 4, 4, 5]))}")


def month_end(rng):
    """The last days of months, where the calendar decides: 29.02 of century
    and leap years, 31 of 30-day months."""
    year = rng.choice([rng.randint(1, 9999), rng.randrange(100, 10000, 100),
                       rng.randrange(4, 10000, 4)])
    day, month = rng.choice([(29, 2), (28, 2), (30, 2), (31, 4), (30, 4), (31, 6), (31, 9), (31, 11),
                             (31, 12), (31, 1)])
    return f"{day}.{part(month, rng, [1, 2])}.{str(year).zfill(4)}"


def other_scripts(text, rng):
    out = []
    for c in text:
        if c.isascii() and c.isdigit() and rng.random() < 0.35:
            out.append(rng.choice(LOOKALIKES) if rng.random() < 0.1 else digit(int(c), rng))
        else:
            out.append(c)
    return "".join(out)


def mutate(text, rng):
    chars = list(text)
    for _ in range(rng.randint(1, 3)):
        action = rng.randrange(4)
        position = rng.randint(0, len(chars))
        if action == 0:
            chars.insert(position, any_char(rng))
        elif action == 1 and chars:
            del chars[min(position, len(chars) - 1)]
        elif action == 2 and chars:
            chars[min(position, len(chars) - 1)] = any_char(rng)
        else:
            chars.insert(rng.choice([0, len(chars)]), rng.choice([" ", "\t", "\u00a0"]))
    return "".join(chars)


def texts(rng, count):
    for _ in range(count):
        kind = rng.randrange(7)
        if kind == 0:
            yield valid_date(rng)
        elif kind == 6:
            yield month_end(rng)
        elif kind == 1:
            yield near_miss(rng)
        elif kind == 2:
            yield other_scripts(rng.choice([valid_date, near_miss, month_end])(rng), rng)
        elif kind == 3:
            yield mutate(valid_date(rng), rng)
        elif kind == 4:
            yield mutate(other_scripts(valid_date(rng), rng), rng)
        else:
            yield "".join(any_char(rng) for _ in range(rng.randint(0, 12)))


def python_verdict(text):
    try:
        return datetime.datetime.strptime(text, "%d.%m.%Y").date().isoformat()
    except ValueError:
        return "-"


def main():
    probe = sys.argv[1]
    cases = list(texts(random.Random(20240517), 30000))
    expected = [python_verdict(t) for t in cases]
    given = "".join(json.dumps(t) + "\n" for t in cases)
    result = subprocess.run([probe], input=given, capture_output=True, text=True, check=True)
    actual = result.stdout.splitlines()
    if len(actual) != len(cases):
        print(f"probe gave {len(actual)} lines for {len(cases)} texts")
        return 1
    mismatches = [(t, e, a) for t, e, a in zip(cases, expected, actual) if e != a]
    for text, want, got in mismatches[:20]:
        print(f"{json.dumps(text)}: python {want}, ours {got}")
    accepted = sum(e != "-" for e in expected)
    print(f"{len(cases)} texts, {accepted} dates, {len(mismatches)} mismatches")
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
