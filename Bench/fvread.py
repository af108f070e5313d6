"""Reads, from an OVMF-style firmware image, the LZMA section that holds the
DXE volume: the figure of the bench's flash cost.

    volume_image_section(path, guids) -> dict

guids are the build's product GUIDs (scripts/guidfile.py reads them): the PI
names of the two file systems and of the LZMA section method come from there.

The path through the image is found by name, as the firmware finds it: the
flash volume named 48DB5E17-707C-472D-91CD-1613E7EF51B0 (its extended
header), its volume-image file 9E21FD93-9C72-4C15-8C4B-E77F1DB2D792, that
file's GUID-defined section of the LZMA method.
The section is decompressed and the DXE volume 7CB8BDC9-F8EB-4F34-AAEA-
3EE4AF6516A1 inside it read, so a caller can check which drivers the image
carries. Anything else raises ImageError with one line.
"""
import lzma
import struct
import uuid

FLASH_VOLUME = uuid.UUID("48DB5E17-707C-472D-91CD-1613E7EF51B0")
VOLUME_IMAGE_FILE = uuid.UUID("9E21FD93-9C72-4C15-8C4B-E77F1DB2D792")
DXE_VOLUME = uuid.UUID("7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1")

FV_SIGNATURE_OFFSET = 40           # "_FVH" in EFI_FIRMWARE_VOLUME_HEADER
FV_HEADER_MIN = 0x48               # header with one block-map entry and its terminator
FILE_HEADER, FILE_HEADER2 = 24, 32
FFS_ATTRIB_LARGE_FILE = 0x01
FILE_TYPE_VOLUME_IMAGE = 0x0B
SECTION_GUID_DEFINED = 0x02
LZMA_ALONE_HEADER = 13             # properties, dictionary size, uncompressed size


class ImageError(Exception):
    pass


def _guid(data, offset):
    return uuid.UUID(bytes_le=bytes(data[offset:offset + 16]))


def _align(value, alignment):
    return (value + alignment - 1) & ~(alignment - 1)


def volumes(data, where):
    """Every firmware volume in data whose header checksum holds: offset,
    length, header length, name (None without an extended header)."""
    found = []
    position = data.find(b"_FVH")
    while position >= 0:
        start = position - FV_SIGNATURE_OFFSET
        if start >= 0 and start + FV_HEADER_MIN <= len(data):
            length, = struct.unpack_from("<Q", data, start + 32)
            header_length, _, ext_offset = struct.unpack_from("<HHH", data, start + 48)
            header = data[start:start + header_length]
            if (FV_HEADER_MIN <= header_length <= length and start + length <= len(data)
                    and len(header) % 2 == 0 and sum(struct.unpack(f"<{len(header) // 2}H", header)) & 0xFFFF == 0):
                name = _guid(data, start + ext_offset) if ext_offset and ext_offset + 20 <= length else None
                found.append({"offset": start, "length": length, "header_length": header_length, "name": name,
                              "file_system": _guid(data, start + 16)})
        position = data.find(b"_FVH", position + 1)
    if not found:
        raise ImageError(f"{where}: no firmware volume")
    return found


def volume_named(data, name, where, guids):
    named = [v for v in volumes(data, where) if v["name"] == name]
    if len(named) != 1:
        raise ImageError(f"{where}: {len(named)} volumes named {name}, not one")
    volume = named[0]
    if volume["file_system"] not in (guids["EFI_FIRMWARE_FILE_SYSTEM2_GUID"], guids["EFI_FIRMWARE_FILE_SYSTEM3_GUID"]):
        raise ImageError(f"{where}: volume {name} has file system {volume['file_system']}, not FFS2 or FFS3")
    return volume


def files(data, volume, where):
    """The files of a volume, in order: name, type, offset, size, header size."""
    found = []
    offset = volume["offset"] + _align(volume["header_length"], 8)
    end = volume["offset"] + volume["length"]
    while offset + FILE_HEADER <= end:
        header = data[offset:offset + FILE_HEADER]
        if header in (b"\xff" * FILE_HEADER, b"\x00" * FILE_HEADER):
            break                          # the free space after the last file
        size = int.from_bytes(header[20:23], "little")
        header_size = FILE_HEADER
        if header[19] & FFS_ATTRIB_LARGE_FILE:
            size, = struct.unpack_from("<Q", data, offset + FILE_HEADER)
            header_size = FILE_HEADER2
        if size < header_size or offset + size > end:
            raise ImageError(f"{where}: file at 0x{offset:X} of volume {volume['name']} has size 0x{size:X}")
        found.append({"name": _guid(header, 0), "type": header[18], "offset": offset, "size": size,
                      "header_size": header_size})
        offset = _align(offset + size, 8)
    return found


def file_named(data, volume, name, where):
    named = [f for f in files(data, volume, where) if f["name"] == name]
    if len(named) != 1:
        raise ImageError(f"{where}: {len(named)} files named {name} in volume {volume['name']}, not one")
    return named[0]


def sections(data, file, where):
    """The sections of a file: type, offset, size, header size."""
    found = []
    offset = file["offset"] + file["header_size"]
    end = file["offset"] + file["size"]
    while offset + 4 <= end:
        size = int.from_bytes(data[offset:offset + 3], "little")
        header_size = 4
        if size == 0xFFFFFF:
            size, = struct.unpack_from("<I", data, offset + 4)
            header_size = 8
        if size < header_size or offset + size > end:
            raise ImageError(f"{where}: section at 0x{offset:X} of file {file['name']} has size 0x{size:X}")
        found.append({"type": data[offset + 3], "offset": offset, "size": size, "header_size": header_size})
        offset = _align(offset + size, 4)
    return found


def volume_image_section(path, guids):
    """The LZMA section of the volume-image file and the DXE volume in it:
    section size (header included), compressed data size, the names of the
    DXE volume's files."""
    data = open(path, "rb").read()
    flash = volume_named(data, FLASH_VOLUME, path, guids)
    image_file = file_named(data, flash, VOLUME_IMAGE_FILE, path)
    if image_file["type"] != FILE_TYPE_VOLUME_IMAGE:
        raise ImageError(f"{path}: file {VOLUME_IMAGE_FILE} has type 0x{image_file['type']:02X}, not a volume image")
    lzma_sections = []
    for s in sections(data, image_file, path):
        base = s["offset"] + s["header_size"]
        if s["type"] == SECTION_GUID_DEFINED and _guid(data, base) == guids["LZMA_CUSTOM_DECOMPRESS_GUID"]:
            lzma_sections.append(s)
    if len(lzma_sections) != 1:
        raise ImageError(f"{path}: {len(lzma_sections)} LZMA sections in file {VOLUME_IMAGE_FILE}, not one")
    section = lzma_sections[0]
    data_offset, = struct.unpack_from("<H", data, section["offset"] + section["header_size"] + 16)
    if not section["header_size"] + 20 <= data_offset <= section["size"] - LZMA_ALONE_HEADER:
        raise ImageError(f"{path}: LZMA section data offset 0x{data_offset:X} outside the section")
    stream = data[section["offset"] + data_offset:section["offset"] + section["size"]]
    stated, = struct.unpack_from("<Q", stream, 5)
    try:
        inner = lzma.decompress(stream, format=lzma.FORMAT_ALONE)
    except lzma.LZMAError as error:
        raise ImageError(f"{path}: the LZMA section does not decompress: {error}") from None
    if len(inner) != stated:
        raise ImageError(f"{path}: the LZMA section holds 0x{len(inner):X} bytes, its header says 0x{stated:X}")
    dxe = volume_named(inner, DXE_VOLUME, f"{path} (LZMA section)", guids)
    return {"section_size": section["size"], "data_size": section["size"] - data_offset,
            "uncompressed_size": stated, "dxe_files": [f["name"] for f in files(inner, dxe, path)]}
