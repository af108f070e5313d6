"""The rig's one way into firmware images and PE images: the project's own
tools' JSON output (FvInsert --list --json, Measure --json; their man pages
list the members), so that the C++ library is the only reader of those
formats in the tree.

    list_image(tools, path) -> dict          FvInsert --list <path> --json
    measure(tools, *args) -> list of dict    Measure --json <args>: one per file
    pe_headers(tools, path) -> dict          the "pe" member of Measure --json --pe <path>
    volumes(listing) -> iterator             every volume, nested ones included, with the files' path to it
    files(volume) -> list                    its files

tools is the folder holding FvInsert and Measure (build/tools). Anything a
tool refuses raises ImageError with the tool's own line.
"""
import json
import os
import subprocess


class ImageError(Exception):
    pass


def _run(tools, name, args):
    command = [os.path.join(tools, name)] + [str(a) for a in args]
    try:
        done = subprocess.run(command, capture_output=True, text=True, check=False)
    except OSError as error:
        raise ImageError(f"{command[0]}: {error.strerror}") from None
    # --list exits 1 for an image it lists but cannot add to: the document is still whole.
    if not done.stdout.strip():
        raise ImageError(done.stderr.strip() or f"{' '.join(command)} failed with status {done.returncode}")
    if done.returncode != 0 and name != "FvInsert":
        raise ImageError(done.stderr.strip())
    try:
        return json.loads(done.stdout)
    except json.JSONDecodeError as error:
        raise ImageError(f"{' '.join(command)}: not JSON: {error}") from None


def list_image(tools, path):
    return _run(tools, "FvInsert", ["--list", path, "--json"])


def measure(tools, *args):
    return _run(tools, "Measure", ["--json", *args])["files"]


def pe_headers(tools, path):
    return measure(tools, "--pe", path)[0]["pe"]


def volumes(listing):
    """Every volume of a listing, depth first, the nested ones after their
    file: (volume, files) pairs, files being the chain of volume-image files
    (outermost first) that holds the volume, empty for a flash volume."""
    def walk(volume, chain):
        yield volume, chain
        for file in volume["files"]:
            for nested in file.get("volumes", []):
                yield from walk(nested, chain + [file])

    for volume in listing["volumes"]:
        yield from walk(volume, [])


def files(volume):
    return volume["files"]
