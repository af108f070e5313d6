#!/usr/bin/env python3
"""Judges the measured boots that run-measured-boot.sh ran: each boot's
event log and PCRs, as the TPM-log reporter wrote them to debugcon, against
what build/tools/Measure computes from the files that were booted.

  check-measured-boot.py <outroot> <Measure> <unsigned.efi> <signed.efi>
      <one-byte-changed.efi> <stock firmware> <built-in firmware>

<outroot>/<boot>/debugcon.log for the boots stock-unsigned, stock-signed
and builtin-unsigned. One PASS or FAIL line per check, then "N passed, M
failed"; exits non-zero when anything failed."""
import json
import pathlib
import re
import struct
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import eventlog  # noqa: E402

results = []


def check(name, passed, detail=""):
    results.append(passed)
    print(f"PASS {name}" if passed else f"FAIL {name}: {detail}")
    return passed


def measure(tool, option, path):
    """Measure's own record of the file (--json): the one reader of PE and
    firmware images in the tree, with a digest for every bank (its default)."""
    out = subprocess.run([tool, "--json", option, path], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(out.stderr.strip() or f"{tool} {option} {path} failed")
    return json.loads(out.stdout)["files"][0]


def digests(found):
    """{bank: digest} of one file's record."""
    return {bank: bytes.fromhex(digest) for bank, digest in found["digests"].items()}


def authenticode(tool, path):
    return digests(measure(tool, "--pe", path))


def dxe_blob(tool, path):
    found = measure(tool, "--firmware", path)
    return found["base"], found["length"], digests(found)


def digests_hold(logged, expected):
    """(passed, detail): the event carries Measure's digest in every bank,
    and is logged in no bank Measure does not give."""
    wrong = [f"{bank}: logged {logged.get(bank, b'').hex() or 'none'}, Measure gives {expected.get(bank, b'').hex() or 'none'}"
             for bank in sorted(set(logged) | set(expected)) if logged.get(bank) != expected.get(bank)]
    return bool(logged) and not wrong, "; ".join(wrong) or "no digests logged"


class Boot:
    """One boot's report: the verdict, the TPM's PCRs, the event log."""

    def __init__(self, folder):
        self.name = folder.name
        self.pcrs, hex_log, self.verdict = {}, [], None
        report = folder / "debugcon.log"
        for line in report.read_text(errors="replace").splitlines() if report.exists() else []:
            words = line.split()
            if words[:1] == ["PCR"] and len(words) == 4:
                self.pcrs.setdefault(words[1], {})[int(words[2])] = bytes.fromhex(words[3])
            elif words[:1] == ["LOG"] and len(words) == 2:
                hex_log.append(words[1])
            elif words[:1] == ["VERDICT"]:
                self.verdict = words[1:]
        self.log = bytes.fromhex("".join(hex_log))
        self.log_path = folder / "eventlog.bin"
        self.log_path.write_bytes(self.log)
        self.problem = None
        try:
            self.events = eventlog.parse(self.log) if self.log else []
        except (eventlog.LogError, struct.error) as error:
            self.events, self.problem = [], f"the log does not parse: {error}"

    def drivers(self, file_name):
        return [e for e in self.events if e.kind == eventlog.EV_EFI_BOOT_SERVICES_DRIVER and e.pcr == 2
                and e.image_load()[3] == file_name]

    def blobs(self, base, length):
        return [e for e in self.events if e.kind == eventlog.EV_EFI_PLATFORM_FIRMWARE_BLOB and e.pcr == 0
                and e.blob() == (base, length)]


def driver_digest_holds(boot, expected):
    """(passed, detail): one EV_EFI_BOOT_SERVICES_DRIVER event in PCR 2 for
    \\Quorlane.efi, its digests in every bank the expected ones."""
    found = boot.drivers("\\Quorlane.efi")
    if len(found) != 1:
        return False, f"{len(found)} EV_EFI_BOOT_SERVICES_DRIVER events in PCR 2 for \\Quorlane.efi"
    return digests_hold(found[0].digests, expected)


def blob_digest_holds(boot, blob):
    base, length, expected = blob
    found = boot.blobs(base, length)
    if len(found) != 1:
        return False, f"{len(found)} EV_EFI_PLATFORM_FIRMWARE_BLOB events in PCR 0 at {base:#x} length {length:#x}"
    return digests_hold(found[0].digests, expected)


def tpm2_eventlog_pcrs(boot):
    """The PCR values tpm2_eventlog replays from the log: {bank: {pcr: value}}."""
    out = subprocess.run(["tpm2_eventlog", str(boot.log_path)], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(f"tpm2_eventlog: {out.stderr.strip()}")
    values, bank = {}, None
    for line in out.stdout.split("\npcrs:\n", 1)[1].splitlines() if "\npcrs:\n" in out.stdout else []:
        if re.fullmatch(r"  (\w+):", line):
            bank = line.strip()[:-1]
        elif found := re.fullmatch(r"\s+(\d+)\s*: 0x([0-9a-fA-F]+)", line):
            values.setdefault(bank, {})[int(found.group(1))] = bytes.fromhex(found.group(2))
    return values


def differences(stock, built):
    """What differs between two logs, event by event, besides where the
    firmware happened to load an ESP image (ImageLocationInMemory)."""
    if len(stock.events) != len(built.events):
        return [f"{len(stock.events)} events against {len(built.events)}"]
    found = []
    for index, (a, b) in enumerate(zip(stock.events, built.events)):
        same_data = a.data == b.data
        if not same_data and a.kind == b.kind and a.kind in (eventlog.EV_EFI_BOOT_SERVICES_DRIVER,
                                                            eventlog.EV_EFI_BOOT_SERVICES_APPLICATION):
            same_data = a.data[8:] == b.data[8:]
        if (a.pcr, a.kind, a.digests) != (b.pcr, b.kind, b.digests) or not same_data:
            found.append((index, a, b))
    return found


def main(argv):
    if len(argv) != 8:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    outroot, tool, unsigned, signed, changed, stock_fw, builtin_fw = argv[1:]
    boots = {name: Boot(pathlib.Path(outroot) / name) for name in ("stock-unsigned", "stock-signed", "builtin-unsigned")}
    for boot in boots.values():
        check(f"{boot.name} booted and reported", boot.verdict == ["PASS"] and len(boot.events) > 1,
              f"verdict {boot.verdict}, {len(boot.log)} log bytes{', ' + boot.problem if boot.problem else ''} "
              f"(see {outroot}/{boot.name}/debugcon.log)")
    if not all(results):
        return finish()

    unsigned_digest = authenticode(tool, unsigned)
    signed_digest = authenticode(tool, signed)
    banks = ", ".join(unsigned_digest)
    check(f"driver event, unsigned \\Quorlane.efi: PCR 2 digests are Measure's ({banks})",
          *driver_digest_holds(boots["stock-unsigned"], unsigned_digest))
    check(f"driver event, signed \\Quorlane.efi: PCR 2 digests are Measure's ({banks})",
          *driver_digest_holds(boots["stock-signed"], signed_digest))
    check("signed and unsigned driver: one digest in each bank", signed_digest == unsigned_digest,
          f"{signed_digest} against {unsigned_digest}")

    stock_blob = dxe_blob(tool, stock_fw)
    builtin_blob = dxe_blob(tool, builtin_fw)
    check(f"DXE volume event, firmware with Quorlane built in: digests are Measure's ({banks})",
          *blob_digest_holds(boots["builtin-unsigned"], builtin_blob))
    check(f"DXE volume event, stock firmware: digests are Measure's ({banks})",
          *blob_digest_holds(boots["stock-unsigned"], stock_blob))

    found = differences(boots["stock-unsigned"], boots["builtin-unsigned"])
    only_blob = (len(found) == 1 and not isinstance(found[0], str) and found[0][1].kind == eventlog.EV_EFI_PLATFORM_FIRMWARE_BLOB
                 and found[0][1].blob() == stock_blob[:2] and found[0][2].blob() == builtin_blob[:2])
    check("stock and built-in firmware logs differ only in the DXE volume event (and ESP load addresses)", only_blob,
          "; ".join(d if isinstance(d, str) else f"event {d[0]} (PCR {d[1].pcr}, type {d[1].kind:#x})" for d in found))

    for boot in boots.values():
        replayed = eventlog.replay(boot.events)
        tool_replayed = tpm2_eventlog_pcrs(boot)
        wrong = [f"{bank} PCR {pcr}" for bank, values in boot.pcrs.items() for pcr, value in values.items()
                 if replayed[bank][pcr] != value]
        check(f"{boot.name}: the log replays to the PCRs the TPM reports ({', '.join(sorted(boot.pcrs))}, PCRs 0-15)",
              bool(boot.pcrs) and not wrong, ", ".join(wrong) or "no PCRs reported")
        wrong = [f"{bank} PCR {pcr}" for bank, values in tool_replayed.items() for pcr, value in values.items()
                 if boot.pcrs.get(bank, {}).get(pcr) != value]
        check(f"{boot.name}: tpm2_eventlog's replay agrees with the TPM", bool(tool_replayed) and not wrong,
              ", ".join(wrong) or "tpm2_eventlog replayed nothing")

    # Controls: the checks above must be able to fail.
    changed_digest = authenticode(tool, changed)
    passed, _ = driver_digest_holds(boots["stock-unsigned"], changed_digest)
    check("control: a driver one byte different has another digest, and the driver-event check refuses it",
          changed_digest != unsigned_digest and not passed, "the check passed for the changed driver")
    passed, _ = blob_digest_holds(boots["stock-unsigned"], builtin_blob)
    check("control: the stock firmware's log does not carry the built-in image's DXE digest", not passed,
          "the stock boot logged the built-in image's digest")
    return finish()


def finish():
    passed = sum(results)
    print(f"{passed} passed, {len(results) - passed} failed")
    return 0 if results and all(results) else 1


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except RuntimeError as error:
        # A tool that could not measure what was booted: one line, not a trace.
        check("measurements", False, str(error))
        sys.exit(finish())
