#!/usr/bin/env python3
"""Small edits of a PE image for the rig, located through the project's own
PE reader (Measure --json, scripts/imagejson.py):

    pe-edit.py TOOLS entry-point IMAGE            print the entry point's RVA
    pe-edit.py TOOLS flip-code-byte IMAGE OUT     OUT: IMAGE with the first
                                                  byte of its first section's
                                                  raw data flipped
    pe-edit.py TOOLS zero-checksum IMAGE OUT      OUT: IMAGE with its PE
                                                  checksum field zeroed

TOOLS is the folder holding Measure (build/tools). Exit 1 with one line when
the tool refuses the image, 2 on bad usage.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import imagejson  # noqa: E402

# The CheckSum field's offset in the PE32+ optional header (PE/COFF 8.3).
CHECKSUM_OFFSET = 64


def rewrite(image, out, offset, new):
    data = bytearray(open(image, "rb").read())
    data[offset:offset + len(new)] = new
    with open(out, "wb") as file:
        file.write(data)


def main(argv):
    if len(argv) < 4 or argv[2] not in ("entry-point", "flip-code-byte", "zero-checksum") or \
            len(argv) != (4 if argv[2] == "entry-point" else 5):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    tools, action, image = argv[1:4]
    try:
        pe = imagejson.pe_headers(tools, image)
    except imagejson.ImageError as error:
        print(f"pe-edit.py: {error}", file=sys.stderr)
        return 1
    if action == "entry-point":
        print(pe["entry_point"])
    elif action == "flip-code-byte":
        raw = pe["sections"][0]["raw_offset"]
        rewrite(image, argv[4], raw, bytes([open(image, "rb").read()[raw] ^ 0x01]))
    else:
        rewrite(image, argv[4], pe["optional_header"] + CHECKSUM_OFFSET, bytes(4))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
