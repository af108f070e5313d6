#!/usr/bin/env python3
"""Writes a copy of a PE32+ driver whose entry point returns EFI_SUCCESS at once.

    stub-entry.py <driver.efi> <output.efi>

The bench's empty driver of Quorlane's exact form: the same headers,
sections, sizes and base relocations, so the firmware finds, decompresses,
loads and relocates it exactly as it does Quorlane, and only Quorlane's own
work is missing. The first bytes at the entry point become
`xor eax, eax; ret` (EFI_SUCCESS in rax). Refuses an image it cannot read
as PE32+, an entry point outside the raw data of a section, and a base
relocation that would patch the stub's bytes.
"""
import os
import struct
import sys

STUB = bytes([0x31, 0xC0, 0xC3])     # xor eax, eax; ret
DIR_BASERELOC = 5


def fail(message):
    print(f"stub-entry.py: {message}", file=sys.stderr)
    sys.exit(1)


def main():
    if len(sys.argv) != 3:
        fail("usage: stub-entry.py <driver.efi> <output.efi>")
    source, target = sys.argv[1], sys.argv[2]
    try:
        data = bytearray(open(source, "rb").read())
    except OSError as error:
        fail(f"{source}: {error.strerror}")
    try:
        pe, = struct.unpack_from("<I", data, 0x3C)
        if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
            fail(f"{source}: not a PE image")
        sections, = struct.unpack_from("<H", data, pe + 6)
        optional_size, = struct.unpack_from("<H", data, pe + 20)
        optional = pe + 24
        magic, = struct.unpack_from("<H", data, optional)
        if magic != 0x20B:
            fail(f"{source}: not PE32+ (optional header magic 0x{magic:X})")
        entry, = struct.unpack_from("<I", data, optional + 16)
        directories, = struct.unpack_from("<I", data, optional + 108)
        reloc_rva, reloc_size = (struct.unpack_from("<II", data, optional + 112 + 8 * DIR_BASERELOC)
                                 if directories > DIR_BASERELOC else (0, 0))
        table = optional + optional_size

        def file_offset(rva, length):
            for index in range(sections):
                at = table + 40 * index
                virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<IIII", data, at + 8)
                held = min(raw_size, virtual_size) if virtual_size else raw_size
                if virtual_address <= rva and rva + length <= virtual_address + held:
                    return raw_pointer + rva - virtual_address
            return None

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
