#!/usr/bin/env python3
"""Picks a small seed corpus from a libFuzzer merge control file.

`-merge=1` keeps every input that adds a feature, which after a long campaign
is still hundreds of files. This takes the control file of such a merge (run
with -merge_control_file=FILE and -use_counters=0, so the features are plain
coverage edges) and chooses, greedily, at most N inputs that together reach
as many edges as possible, preferring the smaller of two equal gains.

Usage: reliability_corpus_minimise.py CONTROL_FILE N OUT_DIR
"""
import os
import shutil
import sys


def main():
    control, limit, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    lines = open(control).read().split("\n")
    count = int(lines[0])
    names = lines[2:2 + count]
    edges = {}
    current = None
    for line in lines[2 + count:]:
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "STARTED":
            current = int(parts[1])
        elif parts[0] == "COV":
            edges[current] = set(map(int, parts[2:]))
    reachable = set().union(*edges.values()) if edges else set()
    chosen, covered = [], set()
    while len(chosen) < limit and edges:
        best = max(edges, key=lambda i: (len(edges[i] - covered), -os.path.getsize(names[i])))
        if not edges[best] - covered:
            break
        chosen.append(best)
        covered |= edges[best]
    os.makedirs(out, exist_ok=True)
    for i in chosen:
        shutil.copy(names[i], out)
    size = sum(os.path.getsize(names[i]) for i in chosen)
    print(f"{len(chosen)} inputs ({size} bytes) reach {len(covered)} of {len(reachable)} edges")


if __name__ == "__main__":
    main()
