#!/usr/bin/env python3
"""Writes the backup reader's large seeds into a directory: files nested far deeper than a
backup is (arrays, sets, tags ended by white space), binary objects shared across levels or
referred to millions of times, texts over the reader's length limit or copied past it. They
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


def finish(out, offsets, ref_width):
    # The offset table (four-byte offsets) and the trailer; object 0 is the root.
    table = len(out)
    for offset in offsets:
        out += struct.pack(">I", offset)
    out += bytes(6) + bytes([4, ref_width]) + struct.pack(">QQQ", len(offsets), 0, table)
    return bytes(out)


def binary_arrays(arrays, kind=0xA0):
    # Object i is an array (or, with kind 0xC0, a set) of references to the objects listed;
    # the root is object 0 and an empty string follows the last array. Four-byte offsets and
    # references.
    out = bytearray(b"bplist00")
    offsets = []
    for refs in arrays:
        offsets.append(len(out))
        if len(refs) < 15:
            out.append(kind | len(refs))
        else:
            out += bytes([kind | 0xF, 0x12]) + struct.pack(">I", len(refs))
        for ref in refs:
            out += struct.pack(">I", ref)
    offsets.append(len(out))
    out.append(0x50)
    return finish(out, offsets, 4)


def many_references(copies, shared):
    # One scan record {name: "Sound", type: 5}, then `copies` one-byte references to one
    # object (b"\xd0", an empty dictionary, or b"\x10\x07", an integer).
    out = bytearray(b"bplist00")
    offsets = [len(out)]
    out += bytes([0xAF, 0x12]) + struct.pack(">I", copies + 1) + b"\x01" + b"\x02" * copies
    for obj in (b"\xd2\x03\x04\x05\x06", shared, b"\x54name", b"\x54type", b"\x55Sound", b"\x10\x05"):
        offsets.append(len(out))
        out += obj
    return finish(out, offsets, 1)


def shared_text(length, copies):
    # `copies` one-byte references to one ASCII string of `length` bytes.
    out = bytearray(b"bplist00")
    out += bytes([0xAF, 0x12]) + struct.pack(">I", copies) + b"\x01" * copies
    text = len(out)
    out += bytes([0x5F, 0x12]) + struct.pack(">I", length) + b"x" * length
    return finish(out, [8, text], 1)


def seeds():
    yield "deep-xml-200000", record_xml("<array>" * 200000 + "</array>" * 200000)
    yield "deep-xml-200000-open", record_xml("<array>" * 200000)
    yield "deep-binary-100000", binary_arrays([[i + 1] for i in range(100000)])
    yield "deep-xml-200000-newlines", record_xml("<array\n>" * 200000 + "</array\n>" * 200000)
    yield "deep-xml-200000-tabs", record_xml("<dict\t>" * 200000)
    yield "deep-sets-100000", binary_arrays([[i + 1] for i in range(100000)], kind=0xC0)
    yield "shared-binary-64", binary_arrays([[i + 1, i + 1] for i in range(64)])
    yield "shared-sets-64", binary_arrays([[i + 1, i + 1] for i in range(64)], kind=0xC0)
    yield "empty-records-20000", many_references(20000, b"\xd0")
    yield "references-4500000", many_references(4500000, b"\x10\x07")
    yield "shared-text-600", shared_text(1 << 20, 600)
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
