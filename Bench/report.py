#!/usr/bin/env python3
"""Collects the bench figures of one `make bench` run into one table.

    report.py <bench output folder> <json file to write>

Reads the simulated-board figures (host.json), the callgrind profile of the
settled level query, the image variants and the QEMU/OVMF boot reports, and
prints one table: our value, the limit or baseline beside it, and the ratio.
The same rows go to the JSON file and, as Markdown, to <folder>/table.md.
"""
import datetime
import json
import os
import platform
import re
import statistics
import sys

import fvread        # beside this script: the flash figure, from FvInsert --list --json

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import guidfile      # noqa: E402  the GUIDs the build wrote from the product's headers
import imagejson     # noqa: E402  PE headers from Measure --json

OUT = sys.argv[1]
JSON_OUT = sys.argv[2]
rows = []        # (figure, measure, ours, limit, ratio, goal, met)
notes = []


def row(figure, measure, ours, limit, ratio=None, goal="", met=None):
    rows.append({"figure": figure, "measure": measure, "ours": ours, "limit": limit,
                 "ratio": ratio, "goal": goal, "met": met})


def fmt_ratio(value):
    return "" if value is None else f"{value:.3f}"


# ---------------------------------------------------------------- host figures
host = json.load(open(os.path.join(OUT, "host.json")))
cost_ns = host["access_cost_ns"]

for line in host["line_utilisation"]:
    baud = line["baud"]
    drv, plain = line["driver"], line["plain"]
    for uart in ("com1", "com2"):
        u = drv[uart]["utilisation"]
        row("1 line utilisation", f"{baud} baud {uart.upper()} busy/(last end - first start)",
            f"{100 * u:.3f}%", "100%", u, ">= 99%", u >= 0.99)
    gaps = drv["com1"]["gaps"]
    row("1 line utilisation", f"{baud} baud idle gap per burst (COM1, {gaps} gaps)",
        f"{drv['com1']['gap_ns_mean'] / 1000:.2f} us", f"byte time {line['byte_ns'] / 1000:.1f} us",
        drv["com1"]["gap_ns_mean"] / line["byte_ns"])
    row("1 line utilisation", f"{baud} baud plain THRE writer, COM1/COM2",
        f"{100 * plain['com1']['utilisation']:.3f}% / {100 * plain['com2']['utilisation']:.3f}%", "100%",
        plain["com1"]["utilisation"])
    row("1 line utilisation", f"{baud} baud port accesses per byte, 4 KiB stream",
        f"{drv['accesses_per_byte']:.2f}", f"plain {plain['accesses_per_byte']:.2f}",
        drv["accesses_per_byte"] / plain["accesses_per_byte"])
    # COM2 left set up by firmware with its FIFOs off: fed one byte per THRE.
    nofifo = line["driver_com2_nofifo"]
    for uart in ("com1", "com2"):
        u = nofifo[uart]["utilisation"]
        row("1 line utilisation", f"{baud} baud COM2 without FIFOs: {uart.upper()} busy/(last end - first start)",
            f"{100 * u:.3f}%", "100%", u)
    row("1 line utilisation", f"{baud} baud COM2 without FIFOs: port accesses per byte, 4 KiB stream",
        f"{nofifo['accesses_per_byte']:.2f}", f"plain {plain['accesses_per_byte']:.2f}",
        nofifo["accesses_per_byte"] / plain["accesses_per_byte"])

for m in host["message_cost"]:
    n = m["length"]
    d, p = m["driver"], m["plain"]
    row("2 message cost", f"{n}-byte message, port accesses per byte (idle lines, 115200)",
        f"{d['accesses'] / n:.2f} ({d['accesses']}, {d['lsr_polls']} LSR polls)",
        f"plain {p['accesses'] / n:.2f} ({p['accesses']})", d["accesses"] / p["accesses"])
    row("2 message cost", f"{n}-byte message, accesses per byte other than LSR reads",
        f"{(d['accesses'] - d['lsr_polls']) / n:.2f}", f"plain {(p['accesses'] - p['lsr_polls']) / n:.2f}",
        (d["accesses"] - d["lsr_polls"]) / (p["accesses"] - p["lsr_polls"]))
    row("2 message cost", f"{n}-byte message, virtual time until the call returns",
        f"{d['call_ns'] / 1000:.0f} us", f"plain {p['call_ns'] / 1000:.0f} us", d["call_ns"] / p["call_ns"])
    row("2 message cost", f"{n}-byte message, virtual time until the last stop bit",
        f"{d['wire_ns'] / 1000:.0f} us", f"plain {p['wire_ns'] / 1000:.0f} us", d["wire_ns"] / p["wire_ns"])

# Start-up: the fewest accesses the required behaviour allows, group by group.
REQUIRED = {
    # group: (cold, warm, what)
    "pci_cf8_cfc": (4, 4, "window base: 0xCF8 write, 0xCFC read; LPC bridge: 0xCF8 write, 0xCFC write"),
    "mmio": (4, 4, "two sideband read-modify-writes"),
    "sio": (28, 8, "two probes (select write pair, index write, data read) = 8; cold: the 10-pair table = 20"),
    "cmos": (10, 10, "0x6F (index write, data read) = 2; level bytes 0x7A..0x7D = 8"),
    "com1": (15, 7, "LCR test read, DLAB set (read+write), DLM, DLL, DLAB clear (read+write) = 7; "
                    "cold: one LSR read + 7 programming writes = 8"),
    "com2": (15, 8, "as COM1; warm: + one IIR read, how a COM2 found set up is fed (its FIFOs as left)"),
    "other_port": (0, 0, "none"),
    "interrupt_flag_events": (0, 0, "none required"),
    "boot_service_calls": (5, 5, "InstallMultipleProtocolInterfaces, RaiseTPL, RestoreTPL, LocateProtocol, "
                                 "InstallProtocolInterface"),
}
GUARDS = {
    "pci_cf8_cfc": (4, "0xCF8 save (read) and restore (write) around both hook pairs: our guard"),
    "interrupt_flag_events": (14, "cli/restore around both hook pairs (4) and the five CMOS pairs (10): our guard, "
                                  "no bus access"),
}
startup = host["startup"]
for state in ("cold", "warm"):
    s = startup[state]
    col = 0 if state == "cold" else 1
    min_port = sum(REQUIRED[g][col] for g in ("pci_cf8_cfc", "sio", "cmos", "com1", "com2", "other_port"))
    min_mmio = REQUIRED["mmio"][col]
    row("3 start-up", f"{state}: port accesses (constructors + entry)", str(s["port"]),
        f"minimum {min_port}", s["port"] / min_port)
    row("3 start-up", f"{state}: MMIO accesses", str(s["mmio"]), f"minimum {min_mmio}", s["mmio"] / min_mmio)
    row("3 start-up", f"{state}: virtual time", f"{s['virtual_ns'] / 1000:.0f} us",
        f"minimum {(min_port + min_mmio) * cost_ns / 1000:.0f} us", s["virtual_ns"] / ((min_port + min_mmio) * cost_ns))
    for group, (cold, warm, what) in REQUIRED.items():
        need = cold if state == "cold" else warm
        got = s[group]
        guard, why = GUARDS.get(group, (0, ""))
        if got != need + guard:
            notes.append(f"start-up {state}: {group} measured {got}, required {need} + guard {guard}: UNEXPLAINED")
    s["accounted"] = {g: {"required": REQUIRED[g][col], "guard": GUARDS.get(g, (0, ""))[0], "measured": s[g]}
                      for g in REQUIRED}

for group, (cold, warm, what) in REQUIRED.items():
    guard, why = GUARDS.get(group, (0, ""))
    row("3 start-up accounting", f"{group}: cold / warm measured",
        f"{startup['cold'][group]} / {startup['warm'][group]}",
        f"required {cold} / {warm} ({what})" + (f" + {guard} each: {why}" if guard else ""))

# ------------------------------------------------------------ callgrind figure
def parse_callgrind(path):
    names, self_cost, calls = {}, {}, []
    current, target, pending = None, None, None

    def resolve(text):
        m = re.match(r"\((\d+)\)(?:\s+(.*))?", text)
        if not m:
            return text
        if m.group(2):
            names[m.group(1)] = m.group(2)
        return names.get(m.group(1), m.group(1))

    for raw in open(path):
        line = raw.rstrip("\n")
        if line.startswith("fn="):
            current, pending = resolve(line[3:]), None
        elif line.startswith("cfn="):
            target = resolve(line[4:])
        elif line.startswith("calls="):
            pending = {"from": current, "to": target, "count": int(line[6:].split()[0]), "inclusive": 0}
            calls.append(pending)
        elif line[:1].isdigit() or line[:1] in "+-*":
            fields = line.split()
            value = int(fields[1]) if len(fields) > 1 else 0
            if pending is not None:
                pending["inclusive"] += value
                pending = None
            else:
                self_cost[current] = self_cost.get(current, 0) + value
    return self_cost, calls


fn = "GetDebugPrintErrorLevel"
self_cost, calls = parse_callgrind(os.path.join(OUT, "callgrind.out"))
into = sum(c["count"] for c in calls if c["to"] == fn)
out_of = sum(c["count"] for c in calls if c["from"] == fn)
per_call = self_cost.get(fn, 0) / into if into else 0
level = json.load(open(os.path.join(OUT, "levelquery.json")))
row("4 level query", "instructions per settled GetDebugPrintErrorLevel (callgrind Ir, host -O2)",
    f"{per_call:.1f} ({self_cost.get(fn, 0)} Ir / {into} calls)", "reads 3 words, calls nothing")
row("4 level query", "calls made from GetDebugPrintErrorLevel once settled", str(out_of), "0",
    goal="0", met=out_of == 0)
callgrind = {"function": fn, "calls_into": into, "self_ir": self_cost.get(fn, 0), "ir_per_call": per_call,
             "calls_out": out_of, "queries": level["queries"]}


# ------------------------------------------------------------- image figures
TOOLS = os.path.join(os.path.dirname(os.path.abspath(JSON_OUT)), "tools")


def parse_pe(path):
    """The headers as the build's Measure reads them (Measure --json)."""
    pe = imagejson.pe_headers(TOOLS, path)
    return {"file_size": os.path.getsize(path), "section_alignment": pe["section_alignment"],
            "file_alignment": pe["file_alignment"], "size_of_image": pe["image_size"],
            "size_of_headers": pe["headers_size"], "subsystem": pe["subsystem_code"],
            "sections": [{"name": s["name"], "virtual_size": s["virtual_size"], "raw_size": s["raw_size"]}
                         for s in pe["sections"]]}


image = parse_pe(os.path.join(os.path.dirname(os.path.abspath(JSON_OUT)), "Quorlane.efi"))
GOAL = 6 * 1024
row("5 image", "build/Quorlane.efi file size (-Oz, LTO)", f"{image['file_size']} B", f"goal {GOAL} B",
    image["file_size"] / GOAL, "<= 6 KiB", image["file_size"] <= GOAL)
# The same sources and link options without link-time optimisation.
no_lto = parse_pe(os.path.join(OUT, "variants", "no-lto.efi"))
row("5 image", "the same without LTO (-Oz; variant no-lto)", f"{no_lto['file_size']} B",
    f"with LTO {image['file_size']} B", no_lto["file_size"] / image["file_size"])
for s in image["sections"]:
    row("5 image", f"section {s['name']} (contents / in file)", f"{s['virtual_size']} / {s['raw_size']} B", "")
row("5 image", "headers / alignment (section, file)", f"{image['size_of_headers']} B",
    f"0x{image['section_alignment']:X} / 0x{image['file_alignment']:X}")


def map_breakdown(path):
    """Bytes per symbol in the image's first two sections (.text and .rdata),
    from the linker map: each symbol runs to the next one (or to its
    section's end). With link-time optimisation the map has one object, so
    symbols are what tells where the bytes go."""
    lengths, symbols = {}, []
    for line in open(path):
        m = re.match(r"\s*(000[12]):([0-9a-f]{8}) ([0-9a-f]{8})H (\S+)", line)
        if m:
            lengths.setdefault(int(m.group(1)), int(m.group(3), 16))
            continue
        m = re.match(r"\s*(000[12]):([0-9a-f]{8})\s+(\S+)\s+[0-9a-f]{16}\s+(\S+)", line)
        if m:
            symbols.append((int(m.group(1)), int(m.group(2), 16), m.group(3)))
    sizes = {}
    for section in (1, 2):
        points = sorted({(a, n) for s, a, n in symbols if s == section})
        for i, (address, name) in enumerate(points):
            end = points[i + 1][0] if i + 1 < len(points) else lengths.get(section, address)
            sizes[(section, name)] = sizes.get((section, name), 0) + end - address
    return sizes


breakdown = map_breakdown(os.path.join(os.path.dirname(os.path.abspath(JSON_OUT)), "Quorlane.map"))
for section in (1, 2):
    if section > len(image["sections"]):
        continue
    label = image["sections"][section - 1]["name"]
    top = sorted(((v, n) for (s, n), v in breakdown.items() if s == section), reverse=True)[:5]
    # C++ names without their decoration: "?PutNumber@?A0x...@@..." reads
    # PutNumber, "??_C@..." (a string literal) reads "string".
    row("5 image", f"{label} by symbol (largest five)",
        ", ".join(f"{'string' if n.startswith('??_C@') else n.lstrip('?').split('@')[0]} {v}" for v, n in top), "")
image["by_symbol"] = {f"{s} {n}": v for (s, n), v in breakdown.items()}


# QEMU's exit status when a bench application ends its run through
# QemuGuestLib's PowerOff (TRUE): isa-debug-exit value 1, (1 << 1) | 1.
PASS_EXIT = "3"


def boot_report(folder):
    log = os.path.join(folder, "debugcon.log")
    text = open(log, errors="replace").read() if os.path.exists(log) else ""
    code = open(os.path.join(folder, "exit")).read().strip() if os.path.exists(os.path.join(folder, "exit")) else "?"
    runs = []
    tsc = None
    for line in text.splitlines():
        f = line.split()
        if f[:1] == ["TSC"]:
            tsc = int(f[1])
        elif f[:1] == ["RUN"] and len(f) == 9:
            runs.append({"name": f[1], "load": int(f[3], 16), "start": int(f[4], 16), "load_ticks": int(f[5]),
                         "start_ticks": int(f[6]), "second_added": int(f[7]), "mask": int(f[8])})
    return {"exit": code, "done": "DONE" in text, "tsc_per_ms": tsc, "runs": runs,
            "errors": [l for l in text.splitlines() if l.startswith("ERROR") or ": FAIL" in l]}


variants = []
for entry in open(os.path.join(OUT, "variants", "list.txt")):
    fields = dict(field.split("=", 1) for field in entry.rstrip("\n").split("\t"))
    name, flags, objs = fields["name"], fields["link"], fields["objects"]
    pe = parse_pe(os.path.join(OUT, "variants", name + ".efi"))
    boot = boot_report(os.path.join(OUT, "qemu", name))
    run = boot["runs"][0] if boot["runs"] else None
    works = (boot["exit"] == PASS_EXIT and run is not None and run["load"] == 0 and run["start"] == 0
             and run["second_added"] == 1 and run["mask"] == 1)
    objects = "-Oz -flto" if objs == "lto" else "-Oz"
    variants.append({"name": name, "flags": flags or "(lld-link defaults)", "objects": objects,
                     "file_size": pe["file_size"], "section_alignment": pe["section_alignment"],
                     "file_alignment": pe["file_alignment"], "sections": [s["name"] for s in pe["sections"]],
                     "loads_and_works": works, "boot": boot})
    row("5 image variants", f"{name}: {flags or 'lld-link defaults'} ({objects})",
        f"{pe['file_size']} B, {'loads, works' if works else 'FAILS'}", f"goal {GOAL} B", pe["file_size"] / GOAL,
        "<= 6 KiB", pe["file_size"] <= GOAL and works)

# ------------------------------------------------------------ real firmware
timing = boot_report(os.path.join(OUT, "qemu", "timing"))
seen = {}
samples = {"Quorlane.efi": [], "Empty.efi": []}
parts = {(n, k): [] for n in samples for k in ("load_ticks", "start_ticks")}
timing_ok = timing["exit"] == PASS_EXIT and timing["done"]
for r in timing["runs"]:
    seen[r["name"]] = seen.get(r["name"], 0) + 1
    if r["load"] != 0 or r["start"] != 0:
        timing_ok = False
    if seen[r["name"]] > 1:          # the first start of each warms up
        samples[r["name"]].append(r["load_ticks"] + r["start_ticks"])
        for k in ("load_ticks", "start_ticks"):
            parts[(r["name"], k)].append(r[k])
real = {"tsc_per_ms": timing["tsc_per_ms"], "ok": timing_ok}
if timing_ok and samples["Quorlane.efi"] and samples["Empty.efi"]:
    q = statistics.median(samples["Quorlane.efi"])
    e = statistics.median(samples["Empty.efi"])
    per_us = (timing["tsc_per_ms"] or 1000) / 1000
    real.update({"quorlane_median_ticks": q, "empty_median_ticks": e, "repetitions": len(samples["Quorlane.efi"]),
                 "quorlane_samples": samples["Quorlane.efi"], "empty_samples": samples["Empty.efi"]})
    row("6 real firmware", f"LoadImage+StartImage, median of {len(samples['Quorlane.efi'])} (TCG, indicative)",
        f"{q:.0f} ticks ({q / per_us:.0f} us)", f"empty driver {e:.0f} ticks ({e / per_us:.0f} us)", q / e)
    for k, what in (("load_ticks", "LoadImage"), ("start_ticks", "StartImage")):
        qk, ek = statistics.median(parts[("Quorlane.efi", k)]), statistics.median(parts[("Empty.efi", k)])
        real[k] = {"quorlane_median": qk, "empty_median": ek}
        row("6 real firmware", f"{what} alone, median", f"{qk:.0f} ticks ({qk / per_us:.0f} us)",
            f"empty driver {ek:.0f} ticks ({ek / per_us:.0f} us)", qk / ek)
    row("6 real firmware", "Quorlane's own share (median difference)", f"{(q - e) / per_us:.0f} us",
        f"TSC {timing['tsc_per_ms']} ticks/ms")
else:
    row("6 real firmware", "LoadImage+StartImage", "FAILED", f"see {OUT}/qemu/timing")

# ------------------------------------------------------------ dispatched boot
# Reset to the boot manager's first application under icount, the built image
# against the provider alone: each boot's TSC ("TSC <ticks>" on debugcon) in
# dispatch/<image>-<run>/. The figure is exact only if every repeat of an
# image gives the same count.
DISPATCH_BUILT, DISPATCH_BASE = "OVMF_CODE", "OVMF_CODE-provideronly"
# The provider and an empty driver of Quorlane's exact form (its image with
# the entry returning at once): what any driver of this form costs the
# firmware, before the driver does anything.
DISPATCH_EMPTY = "OVMF_CODE-emptypadded"
failures = []


def spaced(number):
    return f"{number:,}".replace(",", " ")


def dispatch_ticks(name):
    ticks, wall_ms = [], []
    folder = os.path.join(OUT, "dispatch")
    runs = sorted(d for d in (os.listdir(folder) if os.path.isdir(folder) else [])
                  if re.fullmatch(re.escape(name) + r"-\d+", d))
    for run in runs:
        boot = boot_report(os.path.join(folder, run))
        log = os.path.join(folder, run, "debugcon.log")
        found = re.findall(r"^TSC (\d+)$", open(log, errors="replace").read(), re.M) if os.path.exists(log) else []
        if boot["exit"] != PASS_EXIT or len(found) != 1 or boot["errors"]:
            failures.append(f"dispatched boot {run}: exit {boot['exit']}, no single TSC line (see {folder}/{run})")
            continue
        ticks.append(int(found[0]))
        wall_ms.append(int(re.search(r"^milliseconds (\d+)$", open(os.path.join(folder, run, "status")).read(),
                                     re.M).group(1)))
    return ticks, wall_ms


built_ticks, built_ms = dispatch_ticks(DISPATCH_BUILT)
base_ticks, base_ms = dispatch_ticks(DISPATCH_BASE)
empty_ticks, empty_ms = dispatch_ticks(DISPATCH_EMPTY)
dispatch = {"built_ticks": built_ticks, "base_ticks": base_ticks, "empty_ticks": empty_ticks,
            "wall_ms": built_ms + base_ms + empty_ms}
all_ticks = (built_ticks, base_ticks, empty_ticks)
repeats_identical = all(len(set(t)) == 1 for t in all_ticks)
if repeats_identical and min(len(t) for t in all_ticks) >= 2:
    built, base, empty = built_ticks[0], base_ticks[0], empty_ticks[0]
    cost, fixed, own = built - base, empty - base, built - empty
    dispatch.update({"ok": True, "built": built, "base": base, "empty": empty, "cost_ticks": cost,
                     "cost_fraction": cost / base, "fixed_ticks": fixed, "own_ticks": own})
    row("7 dispatched boot", "reset to the boot manager's first application: TSC under icount (exact)",
        f"{spaced(built)} ticks with provider + Quorlane", f"provider alone {spaced(base)} ticks")
    row("7 dispatched boot", "the same with an empty driver of Quorlane's form instead (its image, entry "
        "returning at once)", f"{spaced(empty)} ticks with provider + empty driver",
        f"provider alone {spaced(base)} ticks")
    row("7 dispatched boot", "Quorlane's dispatched cost: ticks and fraction of the boot",
        f"{cost:+,} ticks".replace(",", " ") + f" ({100 * cost / base:+.4f}%)", "")
    row("7 dispatched boot", "of which the firmware's fixed cost of any driver of this form (empty - provider alone)",
        f"{fixed:+,} ticks".replace(",", " "), "layout alone moves it: see Docs/Maintainer/Benchmarks.md")
    row("7 dispatched boot", "of which Quorlane's own work (Quorlane - empty driver)",
        f"{own:+,} ticks".replace(",", " ") + f" ({100 * own / base:+.4f}%)", "")
    row("7 dispatched boot", "repeat",
        f"identical in {len(built_ticks)} + {len(base_ticks)} + {len(empty_ticks)} boots, run in parallel",
        f"wall time per boot {min(dispatch['wall_ms']) / 1000:.0f}..{max(dispatch['wall_ms']) / 1000:.0f} s")
else:
    dispatch["ok"] = False
    if all(all_ticks) and not repeats_identical:
        failures.append(f"dispatched boot: the repeats differ (provider + Quorlane {built_ticks}, provider alone "
                        f"{base_ticks}, provider + empty driver {empty_ticks}): the icount count is not "
                        "deterministic here, the figure is not exact")
    elif not failures:
        failures.append(f"dispatched boot: fewer than two boots of each image reported (see {OUT}/dispatch)")
    row("7 dispatched boot", "reset to the boot manager's first application: TSC under icount", "FAILED",
        f"provider + Quorlane {built_ticks}, provider alone {base_ticks}, provider + empty driver {empty_ticks}")

# ------------------------------------------------------------------ flash cost
# The compressed volume-image section of the two images FvInsert made: with
# the provider and Quorlane, and with the provider alone (Debian's stock
# image is no baseline: FvInsert compresses tighter).
FIRMWARE = os.path.join(os.path.dirname(os.path.abspath(JSON_OUT)), "firmware")
flash = {"ok": False}
try:
    guids = guidfile.read(os.path.join(os.path.dirname(FIRMWARE), "guids", "product.sh"),
                          "QUORLANE_FILE_GUID", "TEST_HII_PROVIDER_FILE_GUID", "EFI_FIRMWARE_FILE_SYSTEM2_GUID",
                          "EFI_FIRMWARE_FILE_SYSTEM3_GUID", "LZMA_CUSTOM_DECOMPRESS_GUID")
    QUORLANE_FILE = guids["QUORLANE_FILE_GUID"]
    PROVIDER_FILE = guids["TEST_HII_PROVIDER_FILE_GUID"]
    with_q = fvread.volume_image_section(os.path.join(FIRMWARE, "bench", "OVMF_CODE.fd"), guids, TOOLS)
    without_q = fvread.volume_image_section(os.path.join(FIRMWARE, "bench", "OVMF_CODE-provideronly.fd"), guids,
                                            TOOLS)
    carried = [(QUORLANE_FILE in with_q["dxe_files"], PROVIDER_FILE in with_q["dxe_files"]),
               (QUORLANE_FILE in without_q["dxe_files"], PROVIDER_FILE in without_q["dxe_files"])]
    if carried != [(True, True), (False, True)]:
        raise fvread.ImageError("the bench images do not carry what they should (bench/OVMF_CODE.fd: provider and "
                                "Quorlane; bench/OVMF_CODE-provideronly.fd: the provider alone)")
    growth = with_q["section_size"] - without_q["section_size"]
    flash = {"ok": True, "section_with_quorlane": with_q["section_size"],
             "section_provider_only": without_q["section_size"], "growth": growth,
             "uncompressed_dxe_stream": with_q["uncompressed_size"]}
    row("8 flash", "LZMA volume-image section (FvInsert's images)",
        f"{spaced(with_q['section_size'])} B (0x{with_q['section_size']:X}) with provider + Quorlane",
        f"provider alone {spaced(without_q['section_size'])} B (0x{without_q['section_size']:X})",
        with_q["section_size"] / without_q["section_size"])
    row("8 flash", "Quorlane's flash cost: growth of the compressed section", f"{growth:+,} B".replace(",", " "),
        f"its firmware file {os.path.getsize(os.path.join(os.path.dirname(FIRMWARE), 'Quorlane.ffs'))} B "
        "uncompressed")
except (OSError, fvread.ImageError, guidfile.GuidFileError) as error:
    failures.append(f"flash cost: {error}")
    row("8 flash", "LZMA volume-image section", "FAILED", str(error))

# ------------------------------------------------------------- counted boots
# counted/<image>-<run>/: the dispatched boot again with the counting plugin
# (plugin.log) over the range where Quorlane lay in an earlier boot of the
# same image; the boot's own BootExitApp lines (debugcon.log) say where it
# lay this time, its level and the HOB list Quorlane walked.
COUNTED = {  # image: what it shows
    "OVMF_CODE": "no level HOB (OVMF's own list; the level then comes from CMOS)",
    "OVMF_CODE-levelhob": "level HOB right after OVMF's HOBs",
    "OVMF_CODE-longhob": "level HOB behind a long list of others",
}
HOB_LEVEL = 0x8040A05A          # the level the level-HOB provider puts in its HOB
OWN_GOAL = 1500


def counted_boot(folder):
    """The plugin's counts and BootExitApp's lines of one counted boot, or a reason it is not usable."""
    status = open(os.path.join(folder, "exit")).read().strip() if os.path.exists(os.path.join(folder, "exit")) else "?"
    if status != PASS_EXIT:
        return None, f"exit {status}"
    counts = {}
    for line in open(os.path.join(folder, "plugin.log"), errors="replace"):
        fields = line.split()
        if len(fields) == 2 and re.fullmatch(r"\d+|0x[0-9a-f]+", fields[1]):
            counts[fields[0]] = int(fields[1], 0)
        elif fields[:1] == ["range"] and len(fields) == 5:
            counts["base"], counts["end"] = int(fields[1], 16), int(fields[2], 16)
    log = open(os.path.join(folder, "debugcon.log"), errors="replace").read()
    image = re.search(r"^IMAGE (0x[0-9a-f]+) (0x[0-9a-f]+)$", log, re.M)
    mask = re.search(r"^MASK (0x[0-9a-f]+)$", log, re.M)
    hobs = re.search(r"^HOBS (\d+) (-?\d+)$", log, re.M)
    tsc = re.search(r"^TSC (\d+)$", log, re.M)
    if not (image and mask and hobs and tsc):
        return None, "BootExitApp's IMAGE, MASK, HOBS or TSC line missing"
    base, size = int(image.group(1), 16), int(image.group(2), 16)
    if (counts.get("base"), counts.get("end")) != (base, base + size):
        return None, (f"the plugin counted 0x{counts.get('base', 0):x}..0x{counts.get('end', 0):x}, "
                      f"Quorlane lay at 0x{base:x}..0x{base + size:x} in this boot")
    if not (counts.get("entered") and counts.get("entered-by-call") and counts.get("returned")):
        return None, "the plugin did not see Quorlane entered by a call and returned from"
    counts.update({"mask": int(mask.group(1), 16), "hobs": int(hobs.group(1)), "level_at": int(hobs.group(2)),
                   "tsc": int(tsc.group(1))})
    return counts, None


counted = {}
for name in COUNTED:
    folder = os.path.join(OUT, "counted")
    runs = sorted(d for d in (os.listdir(folder) if os.path.isdir(folder) else [])
                  if re.fullmatch(re.escape(name) + r"-\d+", d))
    results = []
    for run in runs:
        counts, error = counted_boot(os.path.join(folder, run))
        if error:
            failures.append(f"counted boot {run}: {error} (see {folder}/{run})")
        else:
            results.append(counts)
    keys = ("inside", "outside", "range-total", "total", "tsc", "mask", "hobs", "level_at")
    if len(results) < 2:
        if len(results) == len(runs):
            failures.append(f"counted boot {name}: fewer than two boots (see {folder})")
        row("9 own cost", f"{name}: instructions entry to return", "FAILED", f"see {folder}")
        continue
    if len({tuple(r[k] for k in keys) for r in results}) != 1:
        failures.append(f"counted boot {name}: the repeats differ "
                        f"({[{k: r[k] for k in keys} for r in results]}): the count is not exact")
        row("9 own cost", f"{name}: instructions entry to return", "FAILED", "repeats differ")
        continue
    counted[name] = dict(results[0], boots=len(results))
    if name != "OVMF_CODE" and counted[name]["mask"] != HOB_LEVEL:
        failures.append(f"counted boot {name}: Quorlane settled on 0x{counted[name]['mask']:X}, not the level "
                        f"HOB's 0x{HOB_LEVEL:X}: its walk did not reach the HOB")

if "OVMF_CODE" in counted:
    c = counted["OVMF_CODE"]
    row("9 own cost", "instructions inside Quorlane's image from its entry to its return (exact)",
        spaced(c["inside"]), f"goal <= {spaced(OWN_GOAL)}", c["inside"] / OWN_GOAL,
        goal=f"<= {spaced(OWN_GOAL)}", met=c["inside"] <= OWN_GOAL)
    row("9 own cost", "instructions in firmware code it calls meanwhile (boot services; any interrupt)",
        spaced(c["outside"]), "")
    row("9 own cost", "instructions inside its image after it returned (others calling its protocol)",
        spaced(c["range-total"] - c["inside"]), "BootExitApp's one GetDebugMask")
    row("9 own cost", "the plugin's count of the whole boot against the TSC read by BootExitApp",
        f"TSC {c['total'] - c['tsc']:+,}".replace(",", " "), "BootExitApp's instructions after its TSC read")
for name, what in COUNTED.items():
    if name in counted:
        c = counted[name]
        where = f"{c['hobs']} HOBs, level HOB at {c['level_at']}" if c["level_at"] >= 0 else f"{c['hobs']} HOBs"
        row("9 own cost", f"{what}: instructions entry to return / in firmware code",
            f"{spaced(c['inside'])} / {spaced(c['outside'])}", where)
if "OVMF_CODE-levelhob" in counted and "OVMF_CODE-longhob" in counted:
    near, far = counted["OVMF_CODE-levelhob"], counted["OVMF_CODE-longhob"]
    more = far["level_at"] - near["level_at"]
    if more > 0:
        row("9 own cost", "the walk's cost per HOB it passes (long list - short, per further HOB)",
            f"{(far['inside'] - near['inside']) / more:.2f} instructions", f"{more} further HOBs")
if counted:
    row("9 own cost", "repeat", "identical in " + " + ".join(str(c["boots"]) for c in counted.values())
        + " boots, run in parallel", "")

# ------------------------------------------------------------------ output
# ---------------------------------------------------------------- FvInsert
# Paired runs (fvinsert-bench.sh): each command's median wall time and peak
# memory against liblzma alone decoding and encoding the same DXE stream, and
# xz alone decoding it.
def fvinsert_medians(folder):
    medians = {}
    for name in ("insert", "lzma", "replace", "list", "xz"):
        with open(os.path.join(folder, name + ".txt")) as f:
            runs = [line.split() for line in f if line.strip()]
        medians[name] = (statistics.median(float(r[0]) for r in runs), statistics.median(int(r[1]) for r in runs),
                         len(runs))
    return medians


fvinsert = {}
if os.path.isdir(os.path.join(OUT, "fvinsert")):
    fvinsert = fvinsert_medians(os.path.join(OUT, "fvinsert"))
    lz, xz = fvinsert["lzma"], fvinsert["xz"]
    for name, what in (("insert", "insert of the provider and Quorlane into OVMF_CODE_4M.fd"),
                       ("replace", "--replace of Quorlane in that image")):
        ours = fvinsert[name][0]
        row("10 FvInsert", f"{what}: wall time (median of {lz[2]} paired runs)", f"{ours:.2f} s",
            f"{lz[0]:.2f} s liblzma alone: the stream decoded and encoded", ours / lz[0], "<= 1.05",
            ours / lz[0] <= 1.05)
    ours = fvinsert["list"][0]
    row("10 FvInsert", f"--list of OVMF_CODE_4M.fd: wall time (median of {xz[2]} paired runs)", f"{ours:.2f} s",
        f"{xz[0]:.2f} s xz -dc alone", ours / xz[0], "<= 1.15", ours / xz[0] <= 1.15)
    peak = fvinsert["insert"][1]
    row("10 FvInsert", "insert: peak resident memory", f"{peak / 1024:.1f} MiB",
        f"{lz[1] / 1024:.1f} MiB liblzma alone", peak / lz[1], "<= 1.10", peak / lz[1] <= 1.10)
else:
    notes.append("no FvInsert figures: run through make bench (Bench/fvinsert-bench.sh)")


def cpu_model():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor()


machine = {"nproc": os.cpu_count(), "cpu": cpu_model(), "date": datetime.date.today().isoformat(),
           "access_cost_ns": cost_ns}
result = {"machine": machine, "rows": rows, "notes": notes, "host": host, "callgrind": callgrind, "image": image,
          "variants": variants, "real_firmware": real, "dispatched_boot": dispatch, "counted_boots": counted,
          "flash_cost": flash, "fvinsert": fvinsert}
with open(JSON_OUT, "w") as f:
    json.dump(result, f, indent=1)

headers = ["figure", "measure", "ours", "limit / baseline", "ratio", "goal"]
table = [[r["figure"], r["measure"], r["ours"], r["limit"], fmt_ratio(r["ratio"]),
          (r["goal"] + (" ok" if r["met"] else " MISSED")) if r["goal"] else ""] for r in rows]
widths = [max(len(str(x[i])) for x in table + [headers]) for i in range(len(headers))]
print(f"machine: {machine['nproc']} x {machine['cpu']}, {machine['date']}; virtual port access {cost_ns} ns")
print("  ".join(h.ljust(w) for h, w in zip(headers, widths)))
print("  ".join("-" * w for w in widths))
for t in table:
    print("  ".join(str(x).ljust(w) for x, w in zip(t, widths)))
for n in notes:
    print("NOTE", n)

with open(os.path.join(OUT, "table.md"), "w") as f:
    f.write("| " + " | ".join(headers) + " |\n|" + "---|" * len(headers) + "\n")
    for t in table:
        f.write("| " + " | ".join(str(x).replace("|", "/") for x in t) + " |\n")
print(f"written: {JSON_OUT}, {os.path.join(OUT, 'table.md')}")

# Docs/Maintainer/Benchmarks.md carries the latest full table between two
# marker lines; a clean run asked to (BENCH_DOCS=1: make bench DOCS=1) writes
# it there, so the figures in the docs are always ones a run printed, never
# typed. Any other run, and one with a failure, leaves the tree alone.
DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Docs", "Maintainer", "Benchmarks.md")
BEGIN, END = "<!-- bench table: begin (written by make bench) -->", "<!-- bench table: end -->"


def write_docs_table():
    with open(DOCS) as f:
        text = f.read()
    start, stop = text.find(BEGIN), text.find(END)
    if start < 0 or stop < start:
        print(f"FAILED {DOCS}: no '{BEGIN}' ... '{END}' block to write the table into")
        return False
    with open(os.path.join(OUT, "table.md")) as f:
        body = f.read()
    block = (f"{BEGIN}\n{machine['nproc']} cores {machine['cpu']}, {platform.system()}, {machine['date']}; "
             f"virtual port access {cost_ns} ns.\n\n{body}")
    with open(DOCS, "w") as f:
        f.write(text[:start] + block + text[stop:])
    print(f"written: {DOCS} (the table's block)")
    return True


if os.environ.get("BENCH_DOCS") == "1" and timing_ok and not failures and not write_docs_table():
    failures.append("Docs/Maintainer/Benchmarks.md has no table block")
# Figures never fail the run; a broken rig does: a boot that did not report
# or did not reach the boot manager, dispatched repeats that differ (the
# method no longer gives an exact count), images that cannot be read.
for failure in failures:
    print("FAILED", failure)
sys.exit(0 if timing_ok and not failures else 1)
