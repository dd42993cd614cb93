#!/usr/bin/env python3
"""Checks the amount grammar against Python's float() applied to a str.

Usage: amount_reference.py PROBE

Generates texts (with a fixed seed), gives them to PROBE (which prints the bits
of the double it parses, or "-" when it refuses the text) and compares verdict
and bits with float(). Covers: random texts over an alphabet of digits of
several scripts, "_", ".", "e", "E", signs, white space of several kinds and the
letters of "inf", "infinity" and "nan"; near-valid texts and their mutations;
decimal midpoints between adjacent doubles and their neighbours; every code
point put around a digit; and very long numbers.
"""

import random
import struct
import subprocess
import sys
from fractions import Fraction

SEED = 20240611

DIGIT_SCRIPTS = [
    "0123456789",
    "".join(chr(0x0660 + i) for i in range(10)),  # Arabic-Indic
    "".join(chr(0x06F0 + i) for i in range(10)),  # Extended Arabic-Indic
    "".join(chr(0x0966 + i) for i in range(10)),  # Devanagari
    "".join(chr(0x0E50 + i) for i in range(10)),  # Thai
    "".join(chr(0xFF10 + i) for i in range(10)),  # full-width
    "".join(chr(0x1D7CE + i) for i in range(10)),  # mathematical bold (outside the BMP)
    "".join(chr(0x104A0 + i) for i in range(10)),  # Osmanya (outside the BMP)
]
SPACES = [" ", "\t", "\n", "\r", "\x0b", "\x0c", "\x1c", "\x1d", "\x1e", "\x1f",
          "\x85", "\xa0", "\u1680", "\u2000", "\u200a", "\u2028", "\u2029", "\u202f",
          "\u205f", "\u3000", "\u200b", "\ufeff", "\x00"]
WORDS = ["inf", "infinity", "nan", "in", "infinit", "infinityy", "na", "nana", "infnan"]
OTHERS = [",", "$", "\u20bd", "x", "X", "p", "0x", "(", ")", "'", "\ud800", "\udc00",
          "\u00b2", "\u2155", "\u0bf0", "\u2460", "\x7f", "d", "D"]


def random_digit(rng, script=None):
    return rng.choice(script or rng.choice(DIGIT_SCRIPTS))


def random_digits(rng, script, count):
    out = []
    for i in range(count):
        if i and rng.random() < 0.15:
            out.append("_")
        out.append(random_digit(rng, script))
    return "".join(out)


def random_space(rng):
    return "".join(rng.choice(SPACES[:20]) for _ in range(rng.choice([0, 0, 1, 2])))


def random_case(rng, word):
    return "".join(c.upper() if rng.random() < 0.5 else c for c in word)


def structured(rng):
    """A text that is usually an amount."""
    script = rng.choice(DIGIT_SCRIPTS) if rng.random() < 0.7 else None
    sign = rng.choice(["", "", "+", "-"])
    if rng.random() < 0.15:
        body = random_case(rng, rng.choice(WORDS))
    else:
        whole = random_digits(rng, script, rng.choice([0, 1, 1, 2, 3, 5, 17, 25]))
        frac = random_digits(rng, script, rng.choice([0, 1, 2, 3, 20]))
        body = whole + ("." + frac if rng.random() < 0.6 else frac)
        if rng.random() < 0.4:
            body += rng.choice("eE") + rng.choice(["", "+", "-"])
            body += random_digits(rng, script, rng.choice([0, 1, 1, 2, 3, 4, 12]))
    return random_space(rng) + sign + body + random_space(rng)


def mutated(rng):
    text = list(structured(rng))
    pool = ["_", ".", "e", "E", "+", "-"] + SPACES + OTHERS + list("infatyINFATY")
    for _ in range(rng.choice([1, 1, 2, 3])):
        pos = rng.randrange(len(text) + 1)
        kind = rng.random()
        if kind < 0.4:
            text.insert(pos, rng.choice(pool + [random_digit(rng)]))
        elif text and kind < 0.7:
            del text[min(pos, len(text) - 1)]
        elif text:
            text[min(pos, len(text) - 1)] = rng.choice(pool + [random_digit(rng)])
    return "".join(text)


def random_text(rng):
    alphabet = (["_", ".", "e", "E", "+", "-"] + SPACES + list("infatyINFATY") +
                [d for s in DIGIT_SCRIPTS for d in s[:3]] + list("0123456789"))
    return "".join(rng.choice(alphabet) for _ in range(rng.randrange(0, 9)))


def exact_decimal(q):
    """The exact decimal form of a fraction whose denominator divides a power of ten."""
    sign = "-" if q < 0 else ""
    q = abs(q)
    d = q.denominator
    twos = (d & -d).bit_length() - 1
    d >>= twos
    fives = 0
    while d % 5 == 0:
        d //= 5
        fives += 1
    assert d == 1, "not a finite decimal"
    scale = max(twos, fives)
    n = str(q.numerator * 10**scale // q.denominator).rjust(scale + 1, "0")
    return sign + (n[:-scale] + "." + n[-scale:] if scale else n)


def in_scientific(rng, text):
    """The same number with the point moved and an exponent added."""
    if "." not in text:
        text += "."
    whole, frac = text.split(".")
    shift = rng.randrange(-3, 4)
    digits = whole + frac
    point = len(whole) + shift
    if point < 0:
        digits = "0" * -point + digits
        point = 0
    digits = digits.ljust(point, "0")
    return digits[:point] + "." + digits[point:] + "e" + str(-shift)


def random_double(rng):
    kind = rng.random()
    if kind < 0.1:
        bits = rng.randrange(1, 1 << 20)  # subnormal, few significant digits
    elif kind < 0.2:
        bits = rng.randrange(1, 1 << 52)  # subnormal
    elif kind < 0.3:
        bits = 0x7FEFFFFFFFFFFFFF - rng.randrange(0, 1 << 10)  # near the largest
    elif kind < 0.4:
        bits = (rng.randrange(1000, 1100) << 52) | rng.randrange(0, 1 << 52)  # 2**-23..2**76
    else:
        bits = rng.randrange(1, 0x7FF0000000000000)
    return struct.unpack(">d", struct.pack(">Q", bits))[0]


def rounding_cases(rng, count):
    """Midpoints between adjacent doubles, and numbers just beside them."""
    out = []
    for _ in range(count):
        x = random_double(rng)
        lo = Fraction(x)
        up_bits = struct.unpack(">Q", struct.pack(">d", x))[0] + 1
        up = struct.unpack(">d", struct.pack(">Q", up_bits))[0]
        hi = Fraction(up) if up != float("inf") else Fraction(2) ** 1024
        mid = (lo + hi) / 2
        text = exact_decimal(mid)
        out.append(text)
        out.append(in_scientific(rng, text))
        out.append(text + "0" * rng.randrange(1, 40) + "1")  # just above the midpoint
        tiny = Fraction(1, 10 ** (len(text) + 3))
        out.append(exact_decimal(mid - tiny))  # just below
        out.append(repr(x))
        out.append(exact_decimal(lo))
    # The edges of the range: the largest double, overflow, the smallest subnormal, underflow.
    largest = Fraction(sys.float_info.max)
    top = (largest + Fraction(2) ** 1024) / 2
    smallest = Fraction(2) ** -1074
    out += [exact_decimal(top), exact_decimal(top - Fraction(1, 10**5)),
            exact_decimal(smallest / 2), exact_decimal(smallest / 2 + smallest / 10**20),
            exact_decimal(smallest / 2 - smallest / 10**20), exact_decimal(smallest * 3 / 2),
            "1e309", "1e308", "2e-324", "3e-324", "1e-325", "-1e-325", "-1e309"]
    return out


def code_point_cases():
    """Every code point on both sides of a digit: the white space and the decimal
    digits of every script must be told apart exactly as float() does."""
    out = []
    for code in range(0x110000):
        c = chr(code)
        out.append(c + "1" + c)
    return out


def long_cases(rng):
    n = 100_000
    digits = "".join(rng.choice("0123456789") for _ in range(n))
    return [
        "9007199254740993" + "0" * n,  # midpoint times a power of ten
        "9007199254740993" + "0" * n + "1e-" + str(n + 1),  # just above a midpoint
        "9007199254740993" + "0" * n + "e-" + str(n),  # exactly a midpoint
        "0." + "0" * n + "1e" + str(n),
        "1" + "0" * n,
        "0." + "0" * n + "1",
        digits,
        "." + digits + "e-5",
        "_".join(digits[:n // 2]),
        "".join(DIGIT_SCRIPTS[1][int(d)] for d in digits),
        " " * n + "1" + "\u3000" * n,
        "1" * n + "_",
        "-" + "1" * n + "e" + "9" * 30,
        "1e" + "0" * n + "5",
    ]


def python_verdict(text):
    try:
        value = float(text)
    except ValueError:
        return "-"
    return struct.pack(">d", value).hex()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: amount_reference.py PROBE")
    rng = random.Random(SEED)
    texts = []
    texts += [structured(rng) for _ in range(20000)]
    texts += [mutated(rng) for _ in range(20000)]
    texts += [random_text(rng) for _ in range(20000)]
    texts += rounding_cases(rng, 2000)
    texts += code_point_cases()
    texts += long_cases(rng)

    lines = "".join(t.encode("utf-16-be", "surrogatepass").hex() + "\n" for t in texts)
    run = subprocess.run([sys.argv[1]], input=lines.encode("ascii"), capture_output=True,
                         check=False)
    if run.returncode != 0:
        sys.exit("probe failed (%d): %s" % (run.returncode, run.stderr.decode(errors="replace")))
    got = run.stdout.decode("ascii").split("\n")[:-1]
    if len(got) != len(texts):
        sys.exit("probe gave %d answers for %d texts" % (len(got), len(texts)))

    accepted = 0
    differ = []
    for text, answer in zip(texts, got):
        expected = python_verdict(text)
        accepted += expected != "-"
        if answer != expected:
            differ.append((text, expected, answer))
    for text, expected, answer in differ[:30]:
        shown = repr(text) if len(text) < 120 else repr(text[:60]) + "...(%d)" % len(text)
        print("differs: %s python=%s ours=%s" % (shown, expected, answer))
    print("%d texts (%d amounts), %d differ" % (len(texts), accepted, len(differ)))
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
