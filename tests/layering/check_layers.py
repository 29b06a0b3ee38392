#!/usr/bin/env python3
"""Checks the include graph between vekt's folders: every include of a
header in another folder must point down the layer order, so the graph has
no circle.  The build already refuses an upward include in compiled code;
this also covers headers no translation unit happens to include.

Usage: check_layers.py SOURCE_ROOT"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def read_layers(root):
    """The layer table of the top CMakeLists.txt: folder -> folders below it
    that it may use (the build enforces the same table)."""
    text = (root / "CMakeLists.txt").read_text()
    block = re.search(r"set\(VEKT_LAYERS(.*?)\)", text, re.S).group(1)
    layers = {}
    for row in re.findall(r'"([^"]*)"', block):
        folder, *below = row.split()
        layers[folder] = set(below)
    return layers


def edges(root, layers):
    """(from folder, to folder, file, line) for every cross-folder include."""
    for folder in layers:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, text in enumerate(path.read_text().splitlines(), 1):
                m = INCLUDE.match(text)
                if m and m.group(1) != folder:
                    yield folder, m.group(1), path.relative_to(root), number


def find_cycle(graph):
    state = {}

    def visit(node, trail):
        state[node] = 1
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return trail + [node, nxt]
            if nxt not in state:
                found = visit(nxt, trail + [node])
                if found:
                    return found
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def main():
    root = Path(sys.argv[1])
    layers = read_layers(root)
    graph = {}
    bad = []
    for src, dst, path, line in edges(root, layers):
        graph.setdefault(src, set()).add(dst)
        if dst not in layers[src]:
            bad.append(f"{path}:{line}: {src}/ includes {dst}/, which it may not use")
    for message in bad:
        print(message)
    cycle = find_cycle(graph)
    if cycle:
        print("include circle between folders: " + " -> ".join(cycle))
    if bad or cycle:
        return 1
    for src in layers:
        print(f"{src} -> {' '.join(sorted(graph.get(src, ()))) or '(nothing)'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
