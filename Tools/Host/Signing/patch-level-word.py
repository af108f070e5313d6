#!/usr/bin/env python3
"""Patches the driver's build-time level word DefaultErrorLevel in a copy of
the image: the map gives its address, the section table its file offset. The
word must read 0 (unset) as built, so that a map that does not belong to the
image is caught instead of overwriting other bytes.

    patch-level-word.py <image.efi> <image.map> <out.efi> <32-bit level>
"""
import re
import struct
import sys


def fail(message):
    sys.exit(f"patch-level-word: {message}")


def main(argv):
    if len(argv) != 5:
        fail("usage: patch-level-word.py <image.efi> <image.map> <out.efi> <32-bit level>")
    image, mapfile, out, text = argv[1:]
    try:
        value = int(text, 0)
    except ValueError:
        fail(f"level '{text}' is not a number (decimal, or hex with 0x)")
    if not 0 <= value <= 0xFFFFFFFF:
        fail(f"level {text} does not fit in 32 bits")
    data = bytearray(open(image, "rb").read())
    pe, = struct.unpack_from("<I", data, 0x3C)
    sections, = struct.unpack_from("<H", data, pe + 6)
    optsize, = struct.unpack_from("<H", data, pe + 20)
    base, = struct.unpack_from("<Q", data, pe + 24 + 24)
    found = re.search(r"\s\d{4}:[0-9a-f]+\s+DefaultErrorLevel\s+([0-9a-f]+)", open(mapfile).read())
    if not found:
        fail(f"{mapfile} names no DefaultErrorLevel: the word is gone from the image")
    rva = int(found.group(1), 16) - base
    for index in range(sections):
        _, vsize, vaddr, rawsize, rawptr = struct.unpack_from("<8sIIII", data, pe + 24 + optsize + 40 * index)
        if vaddr <= rva and rva + 4 <= vaddr + min(vsize, rawsize):
            offset = rawptr + rva - vaddr
            break
    else:
        fail(f"DefaultErrorLevel (RVA 0x{rva:x}) has no bytes in the file")
    built, = struct.unpack_from("<I", data, offset)
    if built != 0:
        fail(f"DefaultErrorLevel is built as 0x{built:x}, not 0")
    struct.pack_into("<I", data, offset, value)
    open(out, "wb").write(data)
    print(f"DefaultErrorLevel at RVA 0x{rva:x}, file offset 0x{offset:x}, patched to 0x{value:08X}")


if __name__ == "__main__":
    main(sys.argv)
