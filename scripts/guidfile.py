"""Reads a GUID file that the build writes (cmake/QuorlaneGuids.cmake):
build/guids/product.sh from the product's headers, build/guids/expected.sh
from the tests' own copy. Scripts take their GUIDs from there instead of
typing them out again.

    read(path, *required) -> {NAME: uuid.UUID}

A missing file, a line that is not NAME=<registry form> or a required name
the file lacks raises GuidFileError with one line.
"""
import re
import uuid

_ENTRY = re.compile(r'([A-Za-z0-9_]+)=([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})')


class GuidFileError(Exception):
    pass


def read(path, *required):
    try:
        with open(path, encoding='ascii') as f:
            lines = f.read().splitlines()
    except (OSError, UnicodeDecodeError) as error:
        raise GuidFileError(f"{path}: {getattr(error, 'strerror', None) or error} (the build writes it: run make)")
    guids = {}
    for number, line in enumerate(lines, 1):
        if not line or line.startswith('#'):
            continue
        match = _ENTRY.fullmatch(line)
        if not match or match[1] in guids:
            raise GuidFileError(f"{path}:{number}: not a NAME=GUID line of its own: '{line}'")
        guids[match[1]] = uuid.UUID(match[2])
    missing = [name for name in required if name not in guids]
    if missing:
        raise GuidFileError(f"{path}: no {', '.join(missing)} (written by an older build? run make)")
    return guids
