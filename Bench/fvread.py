"""The bench's view of an OVMF-style firmware image: the LZMA section that
holds the DXE volume, the figure of the flash cost.

    volume_image_section(path, guids, tools) -> dict

guids are the build's product GUIDs (scripts/guidfile.py reads them); tools
is the folder of the build's FvInsert. The image is read by FvInsert itself
(--list --json, through scripts/imagejson.py), so this file parses no
firmware format: it finds, by name as the firmware does, the flash volume
48DB5E17-707C-472D-91CD-1613E7EF51B0, its volume-image file
9E21FD93-9C72-4C15-8C4B-E77F1DB2D792, that file's LZMA section, and the DXE
volume 7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1 inside it. Anything else raises
ImageError with one line.
"""
import os
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import imagejson  # noqa: E402

ImageError = imagejson.ImageError

FLASH_VOLUME = uuid.UUID("48DB5E17-707C-472D-91CD-1613E7EF51B0")
VOLUME_IMAGE_FILE = uuid.UUID("9E21FD93-9C72-4C15-8C4B-E77F1DB2D792")
DXE_VOLUME = uuid.UUID("7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1")


def _named(items, name, what, where):
    found = [item for item in items if item.get("name") and uuid.UUID(item["name"]) == name]
    if len(found) != 1:
        raise ImageError(f"{where}: {len(found)} {what} named {name}, not one")
    return found[0]


def volume_image_section(path, guids, tools):
    """The LZMA section of the volume-image file and the DXE volume in it:
    section size (header included), compressed data size, the names of the
    DXE volume's files."""
    listing = imagejson.list_image(tools, path)
    flash = _named(listing["volumes"], FLASH_VOLUME, "volumes", path)
    image_file = _named(flash["files"], VOLUME_IMAGE_FILE, "files", path)
    if image_file["type"] != "FIRMWARE_VOLUME_IMAGE":
        raise ImageError(f"{path}: file {VOLUME_IMAGE_FILE} has type {image_file['type']}, not a volume image")
    lzma = image_file.get("lzma_sections", [])
    if len(lzma) != 1:
        raise ImageError(f"{path}: {len(lzma)} LZMA sections in file {VOLUME_IMAGE_FILE}, not one")
    section = lzma[0]
    inside = [v for v in image_file.get("volumes", []) if v["compressed"]]
    dxe = _named(inside, DXE_VOLUME, "volumes", f"{path} (LZMA section)")
    if uuid.UUID(dxe["file_system"]) not in (guids["EFI_FIRMWARE_FILE_SYSTEM2_GUID"],
                                             guids["EFI_FIRMWARE_FILE_SYSTEM3_GUID"]):
        raise ImageError(f"{path}: volume {DXE_VOLUME} has file system {dxe['file_system']}, not FFS2 or FFS3")
    return {"section_size": section["size"], "data_size": section["compressed_size"],
            "uncompressed_size": section["decoded_size"],
            "dxe_files": [uuid.UUID(f["name"]) for f in dxe["files"]]}
