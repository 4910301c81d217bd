#!/usr/bin/env python3
"""Prints the figures of the tree's structure: the size of the composition root, its friends,
the insertion markers, the folder-to-folder include arrows that run against cmake/layers.txt,
the include circles, the files of app/ beside kernel/ and features/, the places the modules'
headers name AppCore, the members of CoreServicesHost and the architecture page's length.

Usage: tools/structure_figures.py [source dir]

A unit is a header with the source of the same name beside it (foo.h and foo.cpp); unit A uses
unit B when a file of A includes B's header. An include circle is a set of two or more units
that all reach one another through such uses (a strongly connected component). Tests,
benchmarks, fuzz entries, fixtures and testing/ are left out, as the layering test leaves them
out. A folder arrow is a pair (top folder of the including file, top folder of the included
header), each counted once, whose second folder sits in a later layer than the first."""

import os
import re
import sys
from collections import defaultdict

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
EXEMPT = re.compile(r"(^(testing|bench)/)|(/testing/)|(/fuzz/)|(_(test|tests|benchmark|bench|fuzz|fixture|fixtures)\.(cpp|h)$)|((^|/)fake_[^/]*$)")


def source_files(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        dirs[:] = [d for d in dirs if d not in (".git", "node_modules") and not (rel == "." and d.startswith("build"))]
        for name in files:
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel, name))


def read_layers(root):
    layers = []
    for line in open(os.path.join(root, "cmake/layers.txt"), encoding="utf-8"):
        words = line.split("#", 1)[0].split()
        if len(words) == 3 and words[0] == "layer":
            layers.append(words[2])
    return layers


def rank(path, layers):
    other = 0
    for i, prefix in enumerate(layers):
        if prefix == "*":
            other = i
        elif path.startswith(prefix):
            return i
    return other


def folder_of(path):
    return path.split("/", 1)[0]


def strongly_connected(graph):
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = [0]

    def visit(node):
        # Iterative Tarjan: the tree is deep enough to pass Python's recursion limit.
        work = [(node, iter(sorted(graph.get(node, ()))))]
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        while work:
            current, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter[0]
                    counter[0] += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph.get(nxt, ())))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[current] = min(low[current], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[current])
            if low[current] == index[current]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == current:
                        break
                if len(component) > 1:
                    result.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return result


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    files = sorted(source_files(root))
    tops = {entry for entry in os.listdir(root) if os.path.isdir(os.path.join(root, entry))}
    layers = read_layers(root)

    def lines(path):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    header, source = "app/kernel/app_core.h", "app/kernel/app_core.cpp"
    print(f"{header}: {len(lines(header))} lines")
    print(f"{source}: {len(lines(source))} lines")
    friends = [l for l in lines(header) if re.match(r"\s*friend\s", l)]
    print(f"friends in {header}: {len(friends)}")

    markers = 0
    marker_files = set()
    graph = defaultdict(set)
    arrows = set()
    for path in files:
        content = lines(path)
        count = sum(1 for l in content if re.search(r"//\s*---\s*end\b", l, re.IGNORECASE))
        if count:
            markers += count
            marker_files.add(path)
        if EXEMPT.search(path):
            continue
        unit = os.path.splitext(path)[0]
        graph.setdefault(unit, set())
        for l in content:
            m = INCLUDE.match(l)
            if not m or "/" not in m.group(1):
                continue
            included = os.path.normpath(m.group(1))
            if included.split("/", 1)[0] not in tops or not os.path.exists(os.path.join(root, included)):
                continue
            target = os.path.splitext(included)[0]
            if target != unit:
                graph[unit].add(target)
            if rank(included, layers) > rank(path, layers):
                arrows.add((folder_of(path), folder_of(included)))
    print(f"'// --- end' insertion markers: {markers} in {len(marker_files)} files")
    print(f"folder arrows against the layer order: {len(arrows)}")
    for source_folder, target_folder in sorted(arrows):
        print(f"  {source_folder} -> {target_folder}")
    circles = strongly_connected(graph)
    print(f"include circles: {len(circles)}")
    for circle in circles:
        print("  " + " <-> ".join(circle))

    app_files = [p for p in files if p.startswith("app/") and p.count("/") == 1]
    program = [p for p in app_files if not EXEMPT.search(p)]
    print(f"source files in app/ beside kernel/ and features/: {len(app_files)}, "
          f"of which {len(program)} are the program's (not tests or benchmarks)")
    for path in program:
        print(f"  {path}")
    module_headers = [p for p in files if p.startswith("app/features/") and p.endswith(".h")]
    naming = sum(len(re.findall(r"\bAppCore\b", "\n".join(lines(p)))) for p in module_headers)
    references = sum(len(re.findall(r"\bAppCore\s*&", "\n".join(lines(p)))) for p in module_headers)
    print(f"AppCore in app/features/*.h: {naming} mentions, {references} as AppCore&")
    host = "\n".join(lines("app/kernel/core_services.h"))
    body = re.search(r"class CoreServicesHost\s*\{(.*?)\n\};", host, re.S)
    members = len(re.findall(r"\bvirtual\b[^;]*=\s*0\s*;", body.group(1), re.S)) if body else 0
    print(f"members of CoreServicesHost: {members}")
    print(f"docs/architecture.md: {len(lines('docs/architecture.md'))} lines")


if __name__ == "__main__":
    main()
