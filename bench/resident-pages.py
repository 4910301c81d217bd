#!/usr/bin/env python3
"""Attributes the resident pages of one ELF file's mappings to its sections, and those of its
code to functions.

    bench/resident-pages.py PAGES ELF [--functions N] [--order FILE]

PAGES is what bench_idle writes to KV_BENCH_IDLE_PAGEMAP (one line a file mapping: range, file
offset, path, one '0'/'1' a page). ELF is the file whose mappings are counted (matched by path).
Prints the resident kB of each section, and the runs of resident code pages with the functions
they hold (the N largest runs, or every run with --functions 0). With --order, also where the
functions of a symbol-ordering file ended up and how many resident code pages lie past them.
Needs readelf and nm (binutils)."""
import argparse
import bisect
import collections
import subprocess
import sys

PAGE = 4096


def sections(elf):
    out = subprocess.run(["readelf", "-SW", elf], capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        line = line.replace("[ ", "[")
        if not line.strip().startswith("["):
            continue
        fields = line.split()
        if len(fields) < 7 or fields[0] == "[Nr]":
            continue
        name, kind = fields[1], fields[2]
        if kind == "NULL":
            continue
        addr, offset, size = int(fields[3], 16), int(fields[4], 16), int(fields[5], 16)
        if kind != "NOBITS" and size:
            found.append((offset, offset + size, addr, name))
    return sorted(found)


def functions(elf):
    out = subprocess.run(["nm", "-n", "--defined-only", "-S", elf], capture_output=True, text=True, check=True).stdout
    syms = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "tTwW":
            syms.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
    return syms


def resident_offsets(pages_file, elf):
    offsets = set()
    for line in open(pages_file):
        fields = line.split()
        if len(fields) != 4 or fields[2] != elf:
            continue
        base = int(fields[1], 16)
        for i, bit in enumerate(fields[3]):
            if bit == "1":
                offsets.add(base + i * PAGE)
    return sorted(offsets)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pages")
    parser.add_argument("elf")
    parser.add_argument("--functions", type=int, default=15)
    parser.add_argument("--order")
    args = parser.parse_args()

    secs = sections(args.elf)
    resident = resident_offsets(args.pages, args.elf)
    if not resident:
        sys.exit(f"no mapping of {args.elf} in {args.pages}")
    per_section = collections.Counter()
    text_pages = []
    starts = [s[0] for s in secs]
    for off in resident:
        # A page may hold the ends of several sections; it counts for each it overlaps.
        hit = False
        i = max(bisect.bisect_right(starts, off) - 1, 0)
        while i < len(secs) and secs[i][0] < off + PAGE:
            begin, end, addr, name = secs[i]
            if end > off:
                per_section[name] += 1
                hit = True
                if name == ".text":
                    text_pages.append(addr + (off - begin))
            i += 1
        if not hit:
            per_section["(headers or padding)"] += 1
    print(f"{len(resident) * 4} kB resident of {args.elf}")
    for begin, end, addr, name in secs:
        if per_section[name]:
            print(f"  {name:24} {per_section[name] * 4:7} kB of {(end - begin + 1023) // 1024:7} kB")
    if per_section["(headers or padding)"]:
        print(f"  {'(headers or padding)':24} {per_section['(headers or padding)'] * 4:7} kB")

    syms = functions(args.elf)
    addrs = [s[0] for s in syms]
    text = next((s for s in secs if s[3] == ".text"), None)
    if args.order and text:
        # The link puts the listed functions at the front of .text: the ordered region runs from
        # its start to the last listed function before 64 kB without any (a name can stand for
        # several local functions, and a listed function's aliases are not listed).
        wanted = set(l.strip() for l in open(args.order) if l.strip())
        in_text = [s for s in syms if text[2] <= s[0] < text[2] + (text[1] - text[0])]
        end = text[2]
        placed = 0
        for a, size, name in in_text:
            if name not in wanted:
                if a >= end + 65536:
                    break
                continue
            end, placed = max(end, a + size), placed + 1
        inside = sum(1 for p in text_pages if p < end)
        print(f"ordered region: {placed} functions, {(end - text[2]) // 1024} kB from the start of .text; "
              f"resident code pages inside it {inside * 4} kB, after it {(len(text_pages) - inside) * 4} kB")
    # Runs of consecutive resident code pages, largest first, with the functions they hold.
    runs = []
    for p in text_pages:
        if runs and runs[-1][1] == p:
            runs[-1][1] = p + PAGE
        else:
            runs.append([p, p + PAGE])
    runs.sort(key=lambda r: r[0] - r[1])
    shown = runs if args.functions == 0 else runs[:args.functions]
    print(f"{len(runs)} runs of resident code pages")
    for begin, end in shown:
        i = max(bisect.bisect_right(addrs, begin) - 1, 0)
        names = []
        while i < len(syms) and syms[i][0] < end:
            if syms[i][0] + syms[i][1] > begin:
                names.append(syms[i][2])
            i += 1
        print(f"  {begin:#x}-{end:#x} {(end - begin) // 1024} kB: {len(names)} functions, "
              + " ".join(names[:4]) + (" …" if len(names) > 4 else ""))


if __name__ == "__main__":
    main()
