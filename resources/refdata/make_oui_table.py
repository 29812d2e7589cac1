#!/usr/bin/python3
"""Builds the compiled vendor table of MAC prefixes (the "OUI" resource) from the IEEE
MA-L registry text, Debian's ieee-data /usr/share/ieee-data/oui.txt.

Output layout (little endian), read in place by MACVendorTable:
  b"HXOUI\\0\\0\\1", uint32 count, uint32 pool size,
  uint32 prefixes[count] (ascending), uint32 name offsets[count], uint16 name lengths[count],
  the name pool (UTF-8, each distinct name once).

The first assignment of a prefix wins when the registry lists one twice.
"""
import argparse
import re
import struct
import sys

LINE = re.compile(r"^([0-9A-Fa-f]{6})\s+\(base 16\)\s*(.*?)\s*$")


def read_registry(path):
    table = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = LINE.match(line.rstrip("\r\n"))
            if not m:
                continue
            name = " ".join(m.group(2).split())
            if name:
                table.setdefault(int(m.group(1), 16), name)
    return table


def encode(table):
    prefixes = sorted(table)
    pool = bytearray()
    where = {}
    offsets, lengths = [], []
    for p in prefixes:
        raw = table[p].encode("utf-8")[:0xFFFF]
        if raw not in where:
            where[raw] = len(pool)
            pool += raw
        offsets.append(where[raw])
        lengths.append(len(raw))
    n = len(prefixes)
    return b"".join([
        b"HXOUI\0\0\1",
        struct.pack(f"<II", n, len(pool)),
        struct.pack(f"<{n}I", *prefixes),
        struct.pack(f"<{n}I", *offsets),
        struct.pack(f"<{n}H", *lengths),
        bytes(pool),
    ])


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("registry", help="path of oui.txt")
    parser.add_argument("output", help="path of the table to write")
    args = parser.parse_args()

    table = read_registry(args.registry)
    if len(table) < 1000:
        sys.exit(f"{args.registry}: only {len(table)} assignments found; not an IEEE MA-L registry?")
    with open(args.output, "wb") as f:
        f.write(encode(table))


if __name__ == "__main__":
    main()
