#!/usr/bin/env python3
"""Differential test of the ledger's JSON reader against python3's json module.

Generates documents from a fixed seed: ledgers whose records hold, before and
after their "date", "amount" and "note", members with lists of objects (of
every length, empty ones among them, with names alike or not, some needing
escapes), nested several levels deep, documents of other shapes, and a few
with lists of thousands of elements (from a seed of their own). Each is
written by python in three layouts (indent=2 as the writer lays out, indent=2
with CR LF line ends, and compactly), read and rewritten by the ledger
(json_rewrite, once reading the whole text, once in small chunks), and the
ledger's bytes must equal json.dumps(json.loads(text), indent=2,
ensure_ascii=False) for every one.

Usage: reader_reference.py <path to json_rewrite> [count] [seed]
"""

import json
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from writer_reference import random_float, random_int, random_string  # noqa: E402

# Names that need an escape in the written form, and some that only look odd.
ODD_NAMES = ['q"uote', 'back\\slash', 'tab\t', 'line\nend', '\x00', '\x1f', 'ё', '₽', '/',
             '\x7f', '', ' ', '\U0001f600', 'a' * 70]
PLAIN_NAMES = ['a', 'b', 'c', 'name', 'tags', 'items', 'sum', 'k', 'x', 'id']


def name(rng):
    kind = rng.random()
    if kind < 0.6:
        return rng.choice(PLAIN_NAMES)
    if kind < 0.8:
        return rng.choice(ODD_NAMES)
    return random_string(rng)


def scalar(rng):
    return rng.choice([
        lambda: random_string(rng), lambda: random_float(rng), lambda: random_int(rng),
        lambda: rng.choice([True, False, None, 0, 1, -1, 150, 0.5, '', 'x']),
        lambda: rng.choice([[], {}]),
    ])()


def objects(rng, depth):
    """A list of objects, mostly with the same names in the same order (records)."""
    length = rng.choice([0, 0, 1, 1, 2, 2, 3, 5])
    names = list(dict.fromkeys(name(rng) for _ in range(rng.randrange(1, 6))))
    alike = rng.random() < 0.7
    result = []
    for _ in range(length):
        these = names if alike or not result else list(
            dict.fromkeys(name(rng) for _ in range(rng.randrange(0, 6))))
        if alike and rng.random() < 0.15:  # a record that leaves the layout
            these = rng.sample(names, len(names)) if rng.random() < 0.5 else names[:-1]
        result.append({n: value(rng, depth + 1) for n in these})
    return result


def value(rng, depth):
    if depth >= 5:
        return scalar(rng)
    kind = rng.random()
    if kind < 0.45:
        return scalar(rng)
    if kind < 0.75:
        return objects(rng, depth)
    if kind < 0.88:
        return [value(rng, depth + 1) for _ in range(rng.randrange(4))]
    return {name(rng): value(rng, depth + 1) for _ in range(rng.randrange(4))}


def record(rng, depth):
    members = [('date', rng.choice(['01.02.2024', '31.12.1999', '', 'x'])),
               ('amount', rng.choice([150, 0.1, 1234.56, random_float(rng), random_int(rng)])),
               ('note', rng.choice(['', 'Хлеб', 'a"b\\c', random_string(rng)]))]
    extra = [(name(rng), value(rng, depth + 1)) for _ in range(rng.choice([0, 0, 1, 2, 3]))]
    for member in extra:
        members.insert(rng.randrange(len(members) + 1), member)
    return dict(members)


def ledger(rng):
    lists = [(kind, [record(rng, 2) for _ in range(rng.choice([0, 1, 2, 3, 6, 12]))])
             for kind in ('income', 'expense')]
    if rng.random() < 0.3:
        lists.reverse()
    members = lists + [(name(rng), value(rng, 1)) for _ in range(rng.choice([0, 0, 1, 2]))]
    rng.shuffle(members)
    return dict(members)


def document(rng):
    kind = rng.random()
    if kind < 0.6:
        return ledger(rng)
    if kind < 0.8:
        return objects(rng, 0)
    return value(rng, 0)


def long_lists(rng):
    """Documents whose lists are long enough for the reader to keep them where it
    gathered their elements: a ledger of rich records, a long list of nested
    values, long lists inside a long list, and one above many open values (which
    is copied instead)."""
    n = 4096
    return [
        {'income': [record(rng, 2) for _ in range(n + 3)],
         'expense': [record(rng, 2) for _ in range(n)]},
        [value(rng, 2) for _ in range(n)],
        {name(rng): [[scalar(rng) for _ in range(n)] for _ in range(3)] + [random_int(rng)]},
        [scalar(rng) for _ in range(n // 4)] + [[scalar(rng) for _ in range(n)]],
    ]


def layouts(doc):
    indented = json.dumps(doc, indent=2, ensure_ascii=False)
    return {
        'indent2': indented,
        'indent2-crlf': indented.replace('\n', '\r\n'),
        'compact': json.dumps(doc, separators=(',', ':'), ensure_ascii=False),
    }


def main():
    rewrite = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 20270104
    rng = random.Random(seed)

    with tempfile.TemporaryDirectory(prefix='reader-reference-') as work:
        names = []
        expected = {}
        docs = [document(rng) for _ in range(count)]
        docs += long_lists(random.Random(seed + 1))
        for i, doc in enumerate(docs):
            for layout, text in layouts(doc).items():
                file_name = f'd{i}-{layout}.json'
                with open(os.path.join(work, file_name), 'w', encoding='utf-8', newline='') as f:
                    f.write(text)
                names.append(file_name)
                want = json.dumps(json.loads(text), indent=2, ensure_ascii=False)
                expected[file_name] = (text, want.encode('utf-8'))

        failures = 0
        # Read whole, and in chunks of 7 bytes, so that chunks are cut inside lines
        # and inside tokens as well as after line ends.
        for options in ([], ['--chunk-size=7']):
            for start in range(0, len(names), 2000):  # command lines of bounded length
                batch = names[start:start + 2000]
                run = subprocess.run([rewrite] + options + batch, cwd=work, capture_output=True)
                if run.returncode < 0:
                    print(f'json_rewrite {" ".join(options)} ended by signal {-run.returncode}')
                    return 1
            for file_name in names:
                out = os.path.join(work, file_name + '.out')
                text, want = expected[file_name]
                got = None
                if os.path.exists(out):
                    with open(out, 'rb') as f:
                        got = f.read()
                    os.remove(out)
                if got == want:
                    continue
                failures += 1
                if failures > 3:
                    continue
                print(f'{file_name} {" ".join(options)}: ' +
                      ('refused by the reader' if got is None else 'differs'))
                print(f'input:    {text[:400]!r}')
                if got is not None:
                    at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b),
                              min(len(got), len(want)))
                    print(f'expected: {want[max(0, at - 60):at + 60]!r}')
                    print(f'written:  {got[max(0, at - 60):at + 60]!r}')
        total = 2 * len(names)
        if failures:
            print(f'{failures} of {total} readings differ from python\'s')
            return 1
        print(f'{len(docs)} documents in {len(layouts({}))} layouts ({len(names)} texts), each read '
              f'whole and in chunks: all {total} readings written as json.dumps writes '
              f'python\'s own reading')
        return 0


if __name__ == '__main__':
    sys.exit(main())
