#!/usr/bin/env python3
"""The reference the benchmarks are compared with: Python's json module.

  python_reference.py time FILE REPEAT
      Loads FILE REPEAT times with json.load and turns the document into text
      REPEAT times with json.dumps(doc, indent=2, ensure_ascii=False); prints
      {"load": seconds, "dumps": seconds}, each the mean of one call.
  python_reference.py peak-memory FILE
      Loads FILE with json.load and prints "<peak resident bytes> <file bytes>".
"""

import gc
import json
import os
import resource
import sys
import time


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def time_calls(path, repeat):
    load_time = dumps_time = 0.0
    for _ in range(repeat):
        start = time.perf_counter()
        doc = load(path)
        load_time += time.perf_counter() - start
        start = time.perf_counter()
        text = json.dumps(doc, indent=2, ensure_ascii=False)
        dumps_time += time.perf_counter() - start
        del doc, text  # freed outside the timed parts
        gc.collect()
    print(json.dumps({"load": load_time / repeat, "dumps": dumps_time / repeat}))


def peak_memory(path):
    doc = load(path)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    print(peak, os.path.getsize(path))
    del doc


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "time":
        time_calls(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "peak-memory":
        peak_memory(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
