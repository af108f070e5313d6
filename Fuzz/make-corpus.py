#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (Fuzz/corpus/<target>/).

Each seed is a small meaningful scenario in the input layout that the
target's header comment describes. Run from anywhere; the seeds are kept in
the repository, so this is needed only when a layout changes.

    make-corpus.py [<GUID file>]   (default: build/guids/product.sh, which make writes)

The driver's and PI's GUIDs come from the GUID file the build writes from
the product's headers, so the seeds name what the code looks for.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, 'scripts'))
import guidfile  # noqa: E402

try:
    GUIDS = guidfile.read(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build', 'guids', 'product.sh'),
                          'HOB_LIST_GUID', 'DEBUG_LEVEL_HOB_GUID', 'EFI_FIRMWARE_FILE_SYSTEM2_GUID',
                          'EFI_FIRMWARE_FILE_SYSTEM3_GUID', 'LZMA_CUSTOM_DECOMPRESS_GUID', 'QUORLANE_HII_SOURCE_GUID')
except guidfile.GuidFileError as error:
    sys.exit(f'make-corpus.py: {error}')

HOB_LIST_GUID = GUIDS['HOB_LIST_GUID'].bytes_le
LEVEL_GUID = GUIDS['DEBUG_LEVEL_HOB_GUID'].bytes_le


def write(target, name, data):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def hob(kind, length, body=b''):
    return struct.pack('<HHI', kind, length, 0) + body


# Debug level: flags, CMOS 0x7A..0x7D, fallback word, entries, HOB bytes.
def level_seed(flags, entries, hobs, cmos=b'\x46\x00\x00\x80', fallback=0):
    return bytes([flags]) + cmos + struct.pack('<Q', fallback) + bytes([len(entries)]) + b''.join(entries) + hobs


RAW = 0x08
HOB_LIST_ENTRY = b'\x00'
OTHER_ENTRY = b'\x03' + bytes(range(16))
well_formed = (hob(1, 56, bytes(48))                                   # handoff-style HOB
               + hob(4, 32, LEVEL_GUID + struct.pack('<II', 0x80000046, 0))
               + hob(0xFFFF, 8))
write('DebugLevelFuzz', 'level-hob', level_seed(RAW, [OTHER_ENTRY, HOB_LIST_ENTRY], well_formed))
write('DebugLevelFuzz', 'no-level-hob', level_seed(RAW, [HOB_LIST_ENTRY], hob(3, 16, bytes(8)) + hob(0xFFFF, 8)))
write('DebugLevelFuzz', 'zero-length-hob', level_seed(RAW, [HOB_LIST_ENTRY], hob(4, 0) + hob(4, 32, LEVEL_GUID + bytes(8))))
write('DebugLevelFuzz', 'short-level-hob', level_seed(RAW, [HOB_LIST_ENTRY], hob(4, 26, LEVEL_GUID + b'\x11\x22') + hob(0xFFFF, 8)))
# The level GUID at offset 8 of a memory-allocation and a resource HOB: no level there.
write('DebugLevelFuzz', 'level-guid-other-types',
      level_seed(RAW, [HOB_LIST_ENTRY], hob(2, 48, LEVEL_GUID + struct.pack('<I', 0x11111111) + bytes(20))
                 + hob(3, 48, LEVEL_GUID + struct.pack('<I', 0x22222222) + bytes(20)) + hob(0xFFFF, 8)))
write('DebugLevelFuzz', 'fallback-word', level_seed(RAW, [], b'', fallback=(1 << 63) | 0x80000042))
write('DebugLevelFuzz', 'no-end-hob-notify', level_seed(RAW | 2, [HOB_LIST_ENTRY], hob(2, 24, bytes(16))))
# Records: a level-named GUID HOB claiming 32 bytes with 8 data bytes, then an end HOB.
write('DebugLevelFuzz', 'records', level_seed(0, [HOB_LIST_ENTRY, HOB_LIST_ENTRY],
                                              b'\x02' + struct.pack('<HHB', 3, 16, 8) + bytes(8)
                                              + b'\x00' + struct.pack('<HB', 32, 8) + b'\x04\x00\x00\x80' + bytes(4)
                                              + b'\x03' + struct.pack('<H', 8)))


# Print: u16 size, u8 count, per conversion: literal, conversion, flags, width, precision, argument.
A, D, U, X, XU, P, R, G, S, C = range(10)


def lit(text):
    return bytes([len(text)]) + text


def conv(text, which, flags=0, width=0, precision=0, arg=b''):
    return lit(text) + bytes([which, flags, width, precision]) + arg


def print_seed(size, convs, tail=b'\n'):
    return struct.pack('<H', size) + bytes([len(convs)]) + b''.join(convs) + lit(tail)


EFI_NOT_FOUND = 0x800000000000000E
write('PrintFuzz', 'assert-status', print_seed(256, [conv(b'\nASSERT_EFI_ERROR (Status = ', R, arg=struct.pack('<Q', EFI_NOT_FOUND))], b')\n'))
write('PrintFuzz', 'assert-line', print_seed(256, [conv(b'ASSERT [', A, arg=lit(b'Quorlane')),
                                                    conv(b'] ', A, arg=lit(b'Platform/Dxe/Quorlane/Quorlane.cpp')),
                                                    conv(b'(', D, arg=struct.pack('<I', 42)),
                                                    conv(b'): ', A, arg=lit(b'!EFI_ERROR (Status)'))]))
write('PrintFuzz', 'hex-widths', print_seed(20, [conv(b'x=', X, 0x42, 8, arg=struct.pack('<I', 0xBEEF)),
                                                  conv(b' L=', XU, 0x20, arg=struct.pack('<Q', 0x123456789ABCDEF0)),
                                                  conv(b' p=', P, arg=struct.pack('<Q', 0xFFFF8000)),
                                                  conv(b' u=', U, 0x10, arg=struct.pack('<I', 1234567))]))
write('PrintFuzz', 'guid-string-char', print_seed(300, [conv(b'g=', G, arg=LEVEL_GUID),
                                                         conv(b' s=', S, 0x01 | 0x40, 10, 0x83, arg=lit(b'w\x00i\x00d\x00e\x00')),
                                                         conv(b' c=', C, arg=b'Q'),
                                                         conv(b' star=', D, 0x80, 0xF0, 0xFF, arg=struct.pack('<i', -7))]))
write('PrintFuzz', 'tiny-buffer', print_seed(1, [conv(b'', D, 0x04, arg=struct.pack('<i', -5))]))


# Serial: CMOS 0x6F, probe, sideband mode, BAR, sideband regs, 0xCF8, Super I/O, UARTs, scripts, writes.
def serial_seed(baud=0x00, probe=0, sideband_mode=0, bar=0, sio=(0, 0, 0),
                uarts=((0, 3, 0, 0), (0, 3, 0, 0)), scripts=((b'', b''), (b'', b'')), writes=(b'Hello\r\n',)):
    data = bytes([baud, probe, sideband_mode]) + struct.pack('<IIII', bar, 0xFFFF0000, 0x0000FFF0, 0x8000F880)
    data += bytes(sio)
    for lcr, divisor, flags, queued in uarts:
        data += bytes([lcr, divisor, flags, queued])
    for iir, lsr in scripts:
        data += bytes([len(iir)]) + iir + bytes([len(lsr)]) + lsr
    data += bytes([len(writes)])
    for w in writes:
        data += (b'\xFF' if w is None else bytes([len(w)]) + w)
    return data


write('SerialPortFuzz', 'normal-setup', serial_seed())
write('SerialPortFuzz', 'already-set-up', serial_seed(baud=0x04, uarts=((0x03, 3, 1, 2), (0x03, 3, 1, 1)), sio=(0, 1, 0),
                                                      writes=(b'x' * 40, b'', None)))
write('SerialPortFuzz', 'strict-fifo-drop', serial_seed(probe=4, sideband_mode=2, scripts=((b'\xC1\x81', b'\x00\x00\x20'), (b'', b'\x00')),
                                                        writes=(b'y' * 20, b'z' * 3)))
write('SerialPortFuzz', 'com2-without-fifo', serial_seed(baud=0x06, sideband_mode=1, bar=0xFFFFFFFF, sio=(1, 0, 0),
                                                         uarts=((0x03, 4, 1, 0), (0x03, 4, 0, 1)), writes=(b'abc',)))


# FvInsert: u8 mode (0 image, 1 stream the target wraps, 2 .ffs; bit 2 erase polarity 0; bit 3 the stream
# uncompressed in its volume-image file; bit 4 behind a flash descriptor), then the bytes.
def guid(text):
    a, b, c, d, e = text.split('-')
    return struct.pack('<IHH', int(a, 16), int(b, 16), int(c, 16)) + bytes.fromhex(d + e)


FFS2 = GUIDS['EFI_FIRMWARE_FILE_SYSTEM2_GUID'].bytes_le
FFS3 = GUIDS['EFI_FIRMWARE_FILE_SYSTEM3_GUID'].bytes_le
NVRAM = guid('FFF12B8D-7696-4C8B-A985-2747075B4F50')
LZMA_GUID = GUIDS['LZMA_CUSTOM_DECOMPRESS_GUID'].bytes_le
HII_SOURCE = GUIDS['QUORLANE_HII_SOURCE_GUID'].bytes_le


def name(n):
    return guid('11111111-2222-3333-4444-5555555555%02X' % n)


def section(kind, body):
    return struct.pack('<I', len(body) + 4)[:3] + bytes([kind]) + body


def sections(*parts):
    out = b''
    for part in parts:
        out += bytes(-len(out) % 4) + part
    return out


def ffs(file_name, kind, body, attributes=0):
    header = bytearray(file_name + b'\x00\x00' + bytes([kind, attributes]) + struct.pack('<I', 24 + len(body))[:3] + b'\x00')
    header[16] = -sum(header) & 0xFF
    header[17] = (-sum(body) & 0xFF) if attributes & 0x40 else 0xAA
    header[23] = 0x07
    return bytes(header) + body


def volume(files, length, polarity=1, fs=FFS2, block=0x100):
    erased = 0xFF if polarity else 0x00
    attributes = 0x00030606 | (0x800 if polarity else 0)
    header = bytearray(bytes(16) + fs + struct.pack('<Q', length) + b'_FVH' + struct.pack('<IHHHBB', attributes, 72, 0, 0, 0, 2)
                       + struct.pack('<II', length // block, block) + bytes(8))
    checksum = -sum(struct.unpack('<36H', header)) & 0xFFFF
    header[50:52] = struct.pack('<H', checksum)
    out = bytearray(header)
    for f in files:
        out += bytes([erased]) * (-len(out) % 8)
        out += f[:23] + bytes([f[23] ^ erased])  # state bits stored against the erase value
        out += f[24:]
    assert len(out) <= length
    return bytes(out) + bytes([erased]) * (length - len(out))


def lzma_section(stream, data_offset=24, lc=3, known_size=False):
    import lzma
    data = lzma.compress(stream, format=lzma.FORMAT_ALONE,
                         filters=[{'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 16, 'lc': lc, 'lp': 0, 'pb': 2}])
    if known_size:
        data = data[:5] + struct.pack('<Q', len(stream)) + data[13:]
    return section(0x02, LZMA_GUID + struct.pack('<HH', data_offset, 1) + data)


def driver(n, image_size):
    depex = b'\x02' + HII_SOURCE + b'\x08'
    return ffs(name(n), 0x07, sections(section(0x10, bytes(range(image_size))), section(0x15, 'T'.encode('utf-16-le') + b'\x00\x00'),
                                       section(0x13, depex)))


def dxe_volume(polarity=1, fs=FFS2, extra=(), length=0x400):
    core = ffs(name(1), 0x05, section(0x10, bytes(0x41)))
    return volume([core, driver(2, 0x33)] + list(extra), length, polarity, fs)


def dxe_stream(polarity=1, fs=FFS2, extra=(), dxe=None):
    return sections(section(0x19, bytes(0x1C)), section(0x17, dxe or dxe_volume(polarity, fs, extra)))


def image(stream, polarity=1, before=(), lzma=None, after_lzma=b''):
    body = lzma or lzma_section(stream)
    flash = volume([ffs(name(3), 0x0B, sections(body, after_lzma) if after_lzma else body)], 0x800, polarity)
    sec = volume([ffs(name(4), 0x03, section(0x10, bytes(0x20)))], 0x100, polarity)
    return b''.join(before) + flash + sec


def reseal_volume(data):
    header = bytearray(data[:72])
    header[50:52] = b'\x00\x00'
    header[50:52] = struct.pack('<H', -sum(struct.unpack('<36H', header)) & 0xFFFF)
    return bytes(header) + data[72:]


def with_file_state(vol, offset, set_bits):
    out = bytearray(vol)
    out[offset + 23] ^= set_bits  # erase polarity 1: a set bit is stored as 0
    return bytes(out)


def with_file_size(vol, offset, size):
    out = bytearray(vol)
    out[offset + 20:offset + 23] = struct.pack('<I', size)[:3]
    out[offset + 16] = 0
    state, checksum = out[offset + 23], out[offset + 17]
    out[offset + 23] = out[offset + 17] = 0
    out[offset + 16] = -sum(out[offset:offset + 24]) & 0xFF
    out[offset + 23], out[offset + 17] = state, checksum
    return bytes(out)


write('FvInsertFuzz', 'ovmf-like', b'\x00' + image(dxe_stream()))
write('FvInsertFuzz', 'erase-polarity-0', b'\x00' + image(dxe_stream(0), 0))
write('FvInsertFuzz', 'variable-store-first', b'\x00' + image(dxe_stream(), before=[volume([], 0x100, 1, NVRAM)]))
write('FvInsertFuzz', 'stream', b'\x01' + dxe_stream())
write('FvInsertFuzz', 'stream-uncompressed', b'\x09' + dxe_stream())
write('FvInsertFuzz', 'stream-behind-descriptor', b'\x11' + dxe_stream())
write('FvInsertFuzz', 'stream-uncompressed-behind-descriptor', b'\x19' + dxe_stream())
write('FvInsertFuzz', 'ovmf-like-behind-descriptor', b'\x10' + image(dxe_stream()))
write('FvInsertFuzz', 'stream-ffs3-checksummed', b'\x05' + dxe_stream(0, FFS3, [ffs(name(5), 0x01, b'raw data', 0x40)]))
write('FvInsertFuzz', 'driver-ffs', b'\x02' + driver(6, 0x20))
write('FvInsertFuzz', 'raw-ffs-checksummed', b'\x06' + ffs(name(7), 0x01, b'\x01\x02\x03', 0x40))

# One seed per refusal of the reader and the input check, so that a smoke
# run reaches each guard; the fuzz target's own properties judge the rest.
# In the DXE volume: the core at 0x48, the driver at 0xA8.
DRIVER_AT = 0xA8
whole = image(dxe_stream())
write('FvInsertFuzz', 'volume-past-image-end', b'\x00' + whole[:-0x40])
write('FvInsertFuzz', 'guided-data-offset-beyond-section', b'\x00' + image(b'', lzma=lzma_section(dxe_stream(), 0xFFF0)))
short_map = bytearray(whole[:0x800])
short_map[56:60] = struct.pack('<I', 7)  # 7 of the 8 blocks of 0x100
write('FvInsertFuzz', 'block-map-short', b'\x00' + reseal_volume(bytes(short_map)) + whole[0x800:])
write('FvInsertFuzz', 'file-header-invalid', b'\x01' + dxe_stream(dxe=with_file_state(dxe_volume(), DRIVER_AT, 0x20)))
write('FvInsertFuzz', 'file-past-volume-end', b'\x01' + dxe_stream(dxe=with_file_size(dxe_volume(), DRIVER_AT, 0x400 - DRIVER_AT + 8)))
write('FvInsertFuzz', 'section-after-lzma', b'\x00' + image(dxe_stream(), after_lzma=section(0x19, b'late')))
write('FvInsertFuzz', 'two-dxe-volumes', b'\x01' + dxe_stream() + bytes(-len(dxe_stream()) % 4) + section(0x17, dxe_volume()))
write('FvInsertFuzz', 'lzma-known-size-lc4', b'\x00' + image(b'', lzma=lzma_section(dxe_stream(), lc=4, known_size=True)))
# .ffs files against the target's roomy image (DXE volume of 0x8000 bytes
# holding one 0x5C-byte core at 0x48: 0x7F58 bytes free).
ROOMY_FREE = 0x8000 - 0xA8
write('FvInsertFuzz', 'ffs-fills-free-space', b'\x02' + ffs(name(8), 0x01, section(0x19, bytes(ROOMY_FREE - 28))))
write('FvInsertFuzz', 'ffs-8-over-free-space', b'\x02' + ffs(name(8), 0x01, section(0x19, bytes(ROOMY_FREE - 20))))
write('FvInsertFuzz', 'ffs-section-below-header', b'\x02' + ffs(name(9), 0x07, b'\x02\x00\x00\x10' + bytes(4)))
flipped = bytearray(driver(10, 0x20))
flipped = ffs(name(10), 0x07, flipped[24:], 0x40)
flipped = flipped[:40] + bytes([flipped[40] ^ 1]) + flipped[41:]
write('FvInsertFuzz', 'ffs-data-checksum-wrong', b'\x02' + flipped)
write('FvInsertFuzz', 'ffs-pad', b'\x02' + ffs(name(11), 0xF0, bytes(8)))
write('FvInsertFuzz', 'ffs-alignment-2', b'\x02' + ffs(name(12), 0x07, driver(12, 0x20)[24:], 0x02))
