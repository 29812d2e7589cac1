#!/usr/bin/env python3
"""Writes the backup reader's large seeds into a directory: files nested far deeper than a
backup is, binary objects shared across levels, texts over the reader's length limit. They
are made at fuzzing time rather than kept in the corpus (megabytes each); small ones of the
same shapes are in corpus/scan_backup.

    tests/fuzz/scan_backup_seeds.py /tmp/scan_backup_seeds
"""
import os
import plistlib
import struct
import sys


def record_xml(comment_xml, name="Deep"):
    # One custom scan with one host whose comment is `comment_xml` (a value's XML).
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<array><dict>'
        f"<key>name</key><string>{name}</string><key>type</key><integer>5</integer>"
        "<key>import</key><true/><key>networks</key><array/>"
        "<key>hosts</key><array><dict><key>ip</key><string>198.18.0.9</string>"
        f"<key>comment</key>{comment_xml}</dict></array></dict></array>\n</plist>\n"
    ).encode()


def binary_arrays(arrays):
    # Object i is an array of references to the objects listed; the root is object 0 and
    # an empty string follows the last array. Four-byte offsets and references.
    out = bytearray(b"bplist00")
    offsets = []
    for refs in arrays:
        offsets.append(len(out))
        if len(refs) < 15:
            out.append(0xA0 | len(refs))
        else:
            out += bytes([0xAF, 0x12]) + struct.pack(">I", len(refs))
        for ref in refs:
            out += struct.pack(">I", ref)
    offsets.append(len(out))
    out.append(0x50)
    table = len(out)
    for offset in offsets:
        out += struct.pack(">I", offset)
    out += bytes(6) + bytes([4, 4]) + struct.pack(">QQQ", len(offsets), 0, table)
    return bytes(out)


def seeds():
    yield "deep-xml-200000", record_xml("<array>" * 200000 + "</array>" * 200000)
    yield "deep-xml-200000-open", record_xml("<array>" * 200000)
    yield "deep-binary-100000", binary_arrays([[i + 1] for i in range(100000)])
    yield "shared-binary-64", binary_arrays([[i + 1, i + 1] for i in range(64)])
    yield "long-comment-xml", record_xml("<string>" + "x" * (2 << 20) + "</string>")
    yield "long-name-binary", plistlib.dumps(
        [{"name": "A" * (2 << 20), "type": 5, "import": True, "hosts": [], "networks": []}],
        fmt=plistlib.FMT_BINARY,
    )


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(sys.argv[1], name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
