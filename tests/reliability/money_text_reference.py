#!/usr/bin/env python3
"""The ledger's money text against python3's format(x, '.2f').

Generates doubles from a fixed seed (any bit pattern, every magnitude, the
halfway cases k + odd/8 and their neighbours, decimal-looking values, values
rounding to zero from below, huge and tiny values), has money_text_probe write
the money text of each, and requires every text to equal Python's.

Usage: money_text_reference.py <path to money_text_probe> [count] [seed]
"""

import math
import random
import struct
import subprocess
import sys


def bits(x):
    return struct.unpack('<Q', struct.pack('<d', x))[0]


def from_bits(b):
    return struct.unpack('<d', struct.pack('<Q', b))[0]


SPECIALS = [
    0.0, -0.0, math.inf, -math.inf, math.nan, -math.nan, from_bits(0x7ff0000000000001),
    from_bits(0xfff8000000000123), 5e-324, -5e-324, 2.2250738585072014e-308,
    1.7976931348623157e308, -1.7976931348623157e308, 0.005, -0.005, 0.015, 0.025,
    1.005, 2.675, 0.125, 0.375, -0.125, -0.375, 0.995, 9.995, 99.995, 0.0049999999999999999,
    -0.004999, 1e16, 1e22, 1e23, 2.0 ** 53, 2.0 ** 53 + 1, 123456789.125, 4503599627370495.5,
]


def halfway(rng):
    """k + m/8 with m odd: exactly halfway between two cents."""
    k = rng.randrange(0, 2 ** rng.randrange(1, 50))
    x = k + rng.choice([1, 3, 5, 7]) / 8
    return -x if rng.random() < 0.5 else x


def generate(rng, count):
    values = list(SPECIALS)
    while len(values) < count:
        kind = rng.randrange(8)
        if kind == 0:  # any bit pattern
            values.append(from_bits(rng.getrandbits(64)))
        elif kind == 1:
            values.append(halfway(rng))
        elif kind == 2:  # just beside a halfway case
            x = halfway(rng)
            values.append(math.nextafter(x, math.inf if rng.random() < 0.5 else -math.inf))
        elif kind == 3:  # a decimal text with three or more decimals, often ending in 5
            digits = rng.randrange(0, 10 ** rng.randrange(1, 16))
            scale = rng.randrange(3, 8)
            text = f"{'-' if rng.random() < 0.3 else ''}{digits}5e-{scale}"
            values.append(float(text))
        elif kind == 4:  # rounding to zero, from either side
            values.append(rng.choice([-1, 1]) * rng.uniform(0, 0.01) * 10.0 ** -rng.randrange(0, 300))
        elif kind == 5:  # every magnitude, positive and negative
            values.append(rng.choice([-1, 1]) * rng.uniform(1, 10) * 10.0 ** rng.randrange(-320, 308))
        elif kind == 6:  # powers of two and their neighbours
            x = math.ldexp(1.0, rng.randrange(-1074, 1024))
            values.append(rng.choice([x, math.nextafter(x, 0.0), math.nextafter(x, math.inf)]))
        else:  # everyday amounts
            values.append(round(rng.uniform(-1e6, 1e6), rng.randrange(0, 4)))
    return values


def main():
    probe = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 60000
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 20240315
    values = generate(random.Random(seed), count)
    result = subprocess.run([probe], input=''.join(f'{bits(x)}\n' for x in values),
                            capture_output=True, text=True, check=True)
    texts = result.stdout.split('\n')[:-1]
    if len(texts) != len(values):
        print(f'the probe wrote {len(texts)} texts for {len(values)} numbers')
        return 1
    failures = [(x, ours, format(x, '.2f')) for x, ours in zip(values, texts) if ours != format(x, '.2f')]
    for x, ours, theirs in failures[:20]:
        print(f'{x!r} (bits {bits(x):#018x}): money_text {ours!r}, python {theirs!r}')
    print(f'{len(values) - len(failures)} passed, {len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
