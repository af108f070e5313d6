#!/usr/bin/env python3
"""Writes a copy of a PE32+ driver whose entry point returns EFI_SUCCESS at once.

    stub-entry.py <driver.efi> <output.efi> <Measure>

The bench's empty driver of Quorlane's exact form: the same headers,
sections, sizes and base relocations, so the firmware finds, decompresses,
loads and relocates it exactly as it does Quorlane, and only Quorlane's own
work is missing. The first bytes at the entry point become
`xor eax, eax; ret` (EFI_SUCCESS in rax). Refuses an image it cannot read
as PE32+, an entry point outside the raw data of a section, and a base
relocation that would patch the stub's bytes. The headers are the build's
Measure's reading of the image (Measure --json, through
scripts/imagejson.py); only the base relocation blocks are read here.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import imagejson  # noqa: E402

STUB = bytes([0x31, 0xC0, 0xC3])     # xor eax, eax; ret
DIR_BASERELOC = 5


def fail(message):
    print(f"stub-entry.py: {message}", file=sys.stderr)
    sys.exit(1)


def main():
    if len(sys.argv) != 4:
        fail("usage: stub-entry.py <driver.efi> <output.efi> <Measure>")
    source, target, measure = sys.argv[1], sys.argv[2], sys.argv[3]
    try:
        data = bytearray(open(source, "rb").read())
    except OSError as error:
        fail(f"{source}: {error.strerror}")
    try:
        headers = imagejson.pe_headers(os.path.dirname(os.path.abspath(measure)), source)
    except imagejson.ImageError as error:
        fail(f"{source}: {error}")
    if headers["format"] != "PE32+":
        fail(f"{source}: not PE32+ ({headers['format']})")
    entry = headers["entry_point"]
    directories = headers["directories"]
    reloc_rva, reloc_size = ((directories[DIR_BASERELOC]["address"], directories[DIR_BASERELOC]["size"])
                             if len(directories) > DIR_BASERELOC else (0, 0))

    def file_offset(rva, length):
        for section in headers["sections"]:
            virtual_size, virtual_address = section["virtual_size"], section["virtual_address"]
            held = min(section["raw_size"], virtual_size) if virtual_size else section["raw_size"]
            if virtual_address <= rva and rva + length <= virtual_address + held:
                return section["raw_offset"] + rva - virtual_address
        return None

    try:
        stub_at = file_offset(entry, len(STUB))
        if stub_at is None or stub_at + len(STUB) > len(data):
            fail(f"{source}: entry point 0x{entry:X} is not in a section's raw data")

        # IMAGE_BASE_RELOCATION blocks: page RVA, block size, 16-bit entries
        # (type in the top 4 bits; type 10, DIR64, patches 8 bytes).
        done = 0
        while done + 8 <= reloc_size:
            at = file_offset(reloc_rva + done, 8)
            if at is None:
                fail(f"{source}: base relocations outside the raw data")
            page, block = struct.unpack_from("<II", data, at)
            if block < 8 or done + block > reloc_size:
                fail(f"{source}: malformed base relocation block at 0x{reloc_rva + done:X}")
            for index in range((block - 8) // 2):
                word, = struct.unpack_from("<H", data, at + 8 + 2 * index)
                kind, rva = word >> 12, page + (word & 0xFFF)
                width = {0: 0, 3: 4, 10: 8}.get(kind)
                if width is None:
                    fail(f"{source}: base relocation type {kind} at 0x{rva:X} is not one this tool knows")
                if width and rva < entry + len(STUB) and entry < rva + width:
                    fail(f"{source}: a base relocation at 0x{rva:X} would patch the stub at the entry point")
            done += block
    except struct.error:
        fail(f"{source}: truncated PE image")

    data[stub_at:stub_at + len(STUB)] = STUB
    partial = target + ".partial"
    try:
        with open(partial, "wb") as out:
            out.write(data)
        os.replace(partial, target)
    except OSError as error:
        fail(f"{target}: {error.strerror}")


main()
