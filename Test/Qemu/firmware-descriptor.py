#!/usr/bin/python3
"""Reads a QEMU firmware descriptor, the JSON interop format of QEMU's
docs/interop/firmware.json that Debian's ovmf installs in
/usr/share/qemu/firmware/, and says how the rig boots the image it describes.

  firmware-descriptor.py <descriptor> <code image> [<machine>]

prints, one a line, the settings of Test/Qemu/ovmf-boot.sh:
  OVMF_VARS_TEMPLATE=<nvram-template>  (split mapping)
  OVMF_UNIFIED=0|1                     (1: a combined mapping, code and store in one file)
  OVMF_MACHINE=<machine>               q35 where the descriptor allows it, else pc;
                                       with ",smm=on" when it has "requires-smm"
  OVMF_QEMU_OPTIONS=<options>          the flash only SMM may write ("requires-smm"),
                                       S3 off where the descriptor lacks "acpi-s3"
<machine> (pc or q35, with its own options) is the caller's choice, which
then wins; the options still follow the descriptor.

The descriptor must describe <code image> (its executable is that file): a
descriptor copied beside another image is refused rather than booted. Any
other fault is one line on stderr and exit status 2.
"""
import fnmatch
import json
import os
import sys


class DescriptorError(Exception):
    pass


def field(obj, key, kind, where):
    if not isinstance(obj, dict) or key not in obj:
        raise DescriptorError(f"no {where}{key}")
    value = obj[key]
    if not isinstance(value, kind):
        raise DescriptorError(f"{where}{key} is not a {kind.__name__}")
    return value


def flash_file(mapping, key):
    entry = field(mapping, key, dict, "mapping.")
    name = field(entry, "filename", str, f"mapping.{key}.")
    if entry.get("format", "raw") != "raw":
        raise DescriptorError(f"mapping.{key}.format {entry['format']!r}: only raw flash images boot here")
    if not os.path.isabs(name):
        raise DescriptorError(f"mapping.{key}.filename {name!r} is not an absolute path")
    return name


def settings(descriptor, code, machine=None):
    if "uefi" not in field(descriptor, "interface-types", list, ""):
        raise DescriptorError("interface-types lacks uefi")
    mapping = field(descriptor, "mapping", dict, "")
    if mapping.get("device") != "flash":
        raise DescriptorError(f"mapping.device {mapping.get('device')!r}: only flash firmware boots here")
    mode = mapping.get("mode", "split")
    executable = flash_file(mapping, "executable")
    if not os.path.exists(executable) or not os.path.samefile(executable, code):
        raise DescriptorError(f"describes {executable}, not {code}")
    out = {}
    if mode == "split":
        out["OVMF_VARS_TEMPLATE"] = flash_file(mapping, "nvram-template")
        out["OVMF_UNIFIED"] = "0"
    elif mode == "combined":
        out["OVMF_UNIFIED"] = "1"
    else:
        raise DescriptorError(f"mapping.mode {mode!r}: split or combined boots here")

    patterns = []
    for target in field(descriptor, "targets", list, ""):
        if isinstance(target, dict) and target.get("architecture") == "x86_64":
            patterns += [p for p in target.get("machines", []) if isinstance(p, str)]
    allowed = [m for m, name in (("q35", "pc-q35-99"), ("pc", "pc-i440fx-99"))
               if any(fnmatch.fnmatchcase(name, p) for p in patterns)]
    if not allowed:
        raise DescriptorError("no x86_64 target on a q35 or i440fx machine")
    features = field(descriptor, "features", list, "")
    smm = "requires-smm" in features
    if machine is None:
        machine = allowed[0] + (",smm=on" if smm else "")
    out["OVMF_MACHINE"] = machine

    options = []
    if smm:
        options.append("-global driver=cfi.pflash01,property=secure,value=on")
    if "acpi-s3" not in features:
        # The ACPI S3 switch lives in the machine's power-management device.
        is_pc = machine.split(",")[0] == "pc" or machine.startswith("pc-i440fx")
        options.append("-global PIIX4_PM.disable_s3=1" if is_pc else "-global ICH9-LPC.disable_s3=1")
    out["OVMF_QEMU_OPTIONS"] = " ".join(options)
    return out


def main(argv):
    if len(argv) not in (3, 4):
        print("usage: firmware-descriptor.py <descriptor> <code image> [<machine>]", file=sys.stderr)
        return 2
    path, code = argv[1], argv[2]
    try:
        with open(path, encoding="utf-8") as f:
            descriptor = json.load(f)
        for key, value in settings(descriptor, code, argv[3] if len(argv) == 4 else None).items():
            print(f"{key}={value}")
    except (OSError, ValueError, DescriptorError) as error:
        print(f"firmware-descriptor.py: {path}: {error}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
