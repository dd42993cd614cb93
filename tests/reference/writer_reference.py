#!/usr/bin/env python3
"""Differential test of the ledger's JSON writer against python3's json module.

Generates documents from a fixed seed, writes each compactly, has the ledger
read and rewrite all of them (json_rewrite), and requires the ledger's bytes to
equal json.dumps(doc, indent=2, ensure_ascii=False) for every one.

Usage: writer_reference.py <path to json_rewrite> [count] [seed] [json_rewrite options]
("--in-parallel": the writer's parallel layout, cut small).
"""

import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

EDGE_FLOATS = [
    0.0, -0.0, 0.1, 0.5, 1.5, 2.5, 1 / 3, 150.0, 100.5, 2.675, 0.005,
    5e-324, -5e-324, 1e-323, 2.2250738585072014e-308, 2.225073858507201e-308,
    1.7976931348623157e308, -1.7976931348623157e308,
    1e-4, 9.999999999999999e-05, 0.00010000000000000002, 1e-5, 1.5e-05,
    1e15, 1e16, 9999999999999998.0, 1e16 - 2, 1e16 + 2, 9007199254740992.0,
    9007199254740993.0, 123456789012345.6, 1234567890123456.8,
    1e21, 1e22, 1e23, 8.41e21, 5e-5, 0.30000000000000004,
    math.inf, -math.inf, math.nan,
]

# Characters a string is drawn from: every control character, what is escaped,
# what is not escaped although it might be, and non-ASCII up to the astral planes.
CHAR_POOLS = [
    [chr(c) for c in range(0x20)],
    ['"', '\\', '/', '\x7f', "'", ' '],
    [chr(c) for c in range(0x21, 0x7f)],
    ['é', 'ß', '\xa0', '\xff', 'Ā'],
    [chr(c) for c in range(0x410, 0x450)] + ['ё', 'Ё', '₽'],
    ['\u2028', '\u2029', '\ufeff', '\ufffd', '\uffff', '\ud7ff', '\ue000', '中', '文'],
    ['\U00010000', '\U0001f600', '\U0001f6d2', '\U0010ffff', '\U00020000'],
]


def random_string(rng):
    length = rng.choice([0, 1, 2, 3, 5, 8, 13, 30])
    return ''.join(rng.choice(rng.choice(CHAR_POOLS)) for _ in range(length))


def random_float(rng):
    kind = rng.randrange(4)
    if kind == 0:  # any bit pattern: every magnitude, subnormals, NaN, infinities
        return struct.unpack('<d', rng.getrandbits(64).to_bytes(8, 'little'))[0]
    if kind == 1:
        return rng.choice(EDGE_FLOATS)
    if kind == 2:  # a few decimal digits at a random scale
        digits = rng.randrange(1, 10 ** rng.randrange(1, 18))
        return float(f"{'-' if rng.random() < 0.3 else ''}{digits}e{rng.randrange(-330, 310)}")
    # near the switch between positional and scientific forms
    return rng.choice([1, -1]) * rng.uniform(0.5, 2) * 10.0 ** rng.choice([-5, -4, -3, 14, 15, 16, 17])


def random_int(rng):
    bound = rng.choice([10, 1000, 2 ** 31, 2 ** 53, 2 ** 63, 2 ** 64, 10 ** 30, 10 ** 80])
    value = rng.randrange(-bound, bound + 1)
    return rng.choice([value, value, 2 ** 63 - 1, -2 ** 63, 2 ** 63, -2 ** 63 - 1, 2 ** 64, 0])


def random_records(rng, depth):
    """A list of objects with the same names in the same order, as a ledger's lists."""
    names = [random_string(rng) for _ in range(rng.randrange(1, 11))]
    return [{name: random_value(rng, depth + 1) if rng.random() < 0.05 else random_leaf(rng)
             for name in names} for _ in range(rng.randrange(1, 6))]


def random_leaf(rng):
    return rng.choice([random_string, random_float, random_int,
                       lambda r: r.choice([True, False, None, [], {}])])(rng)


def random_value(rng, depth):
    kind = rng.randrange(11 if depth < 5 else 7)
    if kind == 10:
        return random_records(rng, depth)
    if kind == 0:
        return random_string(rng)
    if kind in (1, 2):
        return random_float(rng)
    if kind == 3:
        return random_int(rng)
    if kind == 4:
        return rng.choice([True, False, None])
    if kind == 5:
        return random_string(rng)
    if kind == 6:
        return rng.choice([[], {}])
    if kind == 7:
        return [random_value(rng, depth + 1) for _ in range(rng.randrange(6))]
    return {random_string(rng): random_value(rng, depth + 1) for _ in range(rng.randrange(6))}


def random_document(rng):
    if rng.random() < 0.1:
        return random_value(rng, 5)
    if rng.random() < 0.3:
        return [random_value(rng, 1) for _ in range(rng.randrange(1, 8))]
    return {random_string(rng): random_value(rng, 1) for _ in range(rng.randrange(1, 8))}


def main():
    rewrite = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 20240601
    options = sys.argv[4:]
    rng = random.Random(seed)

    with tempfile.TemporaryDirectory(prefix='writer-reference-') as work:
        names = []
        expected = {}
        for i in range(count):
            doc = random_document(rng)
            name = f'd{i}.json'
            # Both escaped (surrogate pairs) and raw non-ASCII input.
            compact = json.dumps(doc, separators=(',', ':'), ensure_ascii=rng.random() < 0.5)
            with open(os.path.join(work, name), 'w', encoding='utf-8') as f:
                f.write(compact)
            names.append(name)
            expected[name] = (compact, json.dumps(doc, indent=2, ensure_ascii=False).encode('utf-8'))

        run = subprocess.run([rewrite] + options + names, cwd=work, capture_output=True)
        failures = 0
        for name in names:
            out = os.path.join(work, name + '.out')
            compact, want = expected[name]
            if not os.path.exists(out):
                failures += 1
                if failures == 1:
                    print(f'{name}: refused by the reader\ninput: {compact!r}')
                continue
            with open(out, 'rb') as f:
                got = f.read()
            if got != want:
                failures += 1
                if failures == 1:
                    at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b),
                              min(len(got), len(want)))
                    print(f'{name}: first difference at byte {at}')
                    print(f'input:    {compact!r}')
                    print(f'expected: {want[max(0, at - 60):at + 60]!r}')
                    print(f'written:  {got[max(0, at - 60):at + 60]!r}')
        if failures or run.returncode != 0:
            print(f'{failures} of {count} documents differ (json_rewrite status {run.returncode})')
            return 1
        print(f'{count} documents written exactly as json.dumps writes them')
        return 0


if __name__ == '__main__':
    sys.exit(main())
