#!/usr/bin/env python3
"""make-bios.py OUT: the 64 KiB BIOS of known instructions that
check-plugin.sh counts: a call into F100..F200 (the range counted) that
loops ten times and calls out once, then a keyboard-controller reset."""
import sys

image = bytearray(b"\xf4" * 0x10000)          # hlt wherever nothing is put


def put(offset, code):
    image[offset:offset + len(code)] = bytes(code)


put(0xFFF0, [0xE9, 0x0D, 0xF0])               # jmp F000
put(0xF000, [0xB8, 0x00, 0xA0,                # mov ax, A000h
             0x8E, 0xD8,                      # mov ds, ax
             0xA0, 0x00, 0x00,                # mov al, [0]
             0x90,                            # nop
             0xB9, 0x0A, 0x00,                # mov cx, 10
             0xE8, 0xF1, 0x00,                # call F100
             0xB0, 0xFE,                      # mov al, FEh
             0xE6, 0x64])                     # out 64h, al
put(0xF100, [0x31, 0xC0,                      # xor ax, ax
             0x40,                            # inc ax
             0x49,                            # dec cx
             0x75, 0xFC,                      # jnz F102
             0xE8, 0xF7, 0x00,                # call F200
             0xC3])                           # ret
put(0xF200, [0x90, 0x90, 0xC3])               # nop, nop, ret

if len(sys.argv) != 2:
    print(__doc__.strip(), file=sys.stderr)
    sys.exit(2)
with open(sys.argv[1], "wb") as file:
    file.write(image)
