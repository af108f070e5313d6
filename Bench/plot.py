#!/usr/bin/python3
"""Draws the bench's own figures as SVG plots with gnuplot, from the JSON
file report.py wrote (build/bench.json):

  plot.py <bench.json> <folder>

  own-cost-hobs.svg     instructions Quorlane executes from its entry to its
                        return, and those of the firmware code it calls,
                        against the HOBs it walks before the level HOB
                        (figure 9: the counted boots)
  dispatched-cost.svg   the dispatched boot's cost of Quorlane, split into
                        the firmware's fixed cost of any driver of its form
                        and Quorlane's own work (figure 7)
  fvinsert-lzma.svg     FvInsert's insert, --replace and --list against
                        liblzma (xz for --list) doing the same work alone
                        (figure 10, where the run has it)

A plot whose figures the run lacks (a failed counted boot, say) is left out
and named; gnuplot failing is an error (exit 1). Each plot comes with its
data file (<name>.dat) and gnuplot script (<name>.gp) beside it.
"""
import json
import os
import subprocess
import sys

TERMINAL = 'set terminal svg size 760,440 font "sans,13" background "white"'


def gnuplot(folder, name, data, script):
    dat = os.path.join(folder, name + ".dat")
    with open(dat, "w") as f:
        f.write(data)
    gp = os.path.join(folder, name + ".gp")
    with open(gp, "w") as f:
        f.write(f"{TERMINAL}\nset output '{name}.svg'\n{script}")
    done = subprocess.run(["gnuplot", name + ".gp"], cwd=folder, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"gnuplot {gp}: {done.stderr.strip()}")
    return os.path.join(folder, name + ".svg")


def own_cost_hobs(bench):
    counted = bench.get("counted_boots") or {}
    walked = [c for c in counted.values() if c.get("level_at", -1) >= 0]
    if len(walked) < 2:
        return None, "fewer than two counted boots with a level HOB"
    rows = sorted((c["level_at"], c["inside"], c["outside"]) for c in walked)
    data = "# HOBs before the level HOB, instructions inside Quorlane, in firmware code it calls\n"
    data += "".join(f"{h} {i} {o}\n" for h, i, o in rows)
    script = ""
    whole = counted.get("OVMF_CODE")
    if whole and whole.get("level_at", -1) < 0:
        # No level HOB: the whole list is walked, then CMOS is read.
        data += f"\n\n{whole['hobs']} {whole['inside']} {whole['outside']}\n"
        script += f"set label 1 'no level HOB: {whole['hobs']} HOBs, then CMOS' at {whole['hobs']},{whole['inside']} offset 1,-1\n"
    script += """set title "Quorlane's own instructions against the HOBs before the level HOB"
set xlabel 'HOBs in the list before the level HOB'
set ylabel 'instructions, entry to return'
set key bottom right
set grid
set xrange [0:*]
set yrange [0:*]
plot '{dat}' index 0 using 1:2 with linespoints lw 2 pt 7 title 'inside Quorlane',\\
     '{dat}' index 0 using 1:3 with linespoints lw 2 pt 5 title 'firmware code it calls'{whole}
""".format(dat="own-cost-hobs.dat",
           whole=",\\\n     'own-cost-hobs.dat' index 1 using 1:2 with points pt 6 ps 2 title 'no level HOB (inside)'"
           if whole and whole.get("level_at", -1) < 0 else "")
    return (data, script), None


def dispatched_cost(bench):
    d = bench.get("dispatched_boot") or {}
    if not d.get("ok"):
        return None, "the dispatched boots gave no exact count"
    data = ("# part, ticks (one instruction each under icount)\n"
            f"\"firmware's fixed cost of a driver of this form\" {d['fixed_ticks']}\n"
            f"\"Quorlane's own work\" {d['own_ticks']}\n")
    script = f"""set title "Quorlane's cost in a dispatched boot: {d['cost_ticks']} of {d['base']} ticks ({100 * d['cost_fraction']:.3f}%)"
set style fill solid 0.8 border -1
set boxwidth 0.6
set ylabel 'ticks under icount (instructions)'
set yrange [{min(0, d['fixed_ticks'], d['own_ticks']) * 1.15}:{max(0, d['fixed_ticks'], d['own_ticks']) * 1.15 + 1}]
set grid ytics
unset key
plot 'dispatched-cost.dat' using 0:2:xtic(1) with boxes lc rgb '#4477aa', \\
     '' using 0:2:(sprintf('%d', $2)) with labels offset 0,1
"""
    return (data, script), None


def fvinsert_lzma(bench):
    # report.py's "fvinsert": per command [median wall seconds, peak KiB, runs].
    f = bench.get("fvinsert") or {}
    if not all(k in f for k in ("insert", "replace", "list", "lzma", "xz")):
        return None, "the run has no FvInsert figures"
    pairs = [("insert", "lzma", "insert"), ("replace", "lzma", "--replace"), ("list", "xz", "--list (xz -dc)")]
    data = "# FvInsert command, its median wall time (s), the library's alone (s)\n" + "".join(
        f"\"{label}\" {f[ours][0]} {f[base][0]}\n" for ours, base, label in pairs)
    script = """set title 'FvInsert against liblzma (and xz) alone: median wall time'
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set ylabel 'seconds'
set yrange [0:*]
set grid ytics
set key top right
plot 'fvinsert-lzma.dat' using 2:xtic(1) title 'FvInsert', '' using 3 title 'the library alone'
"""
    return (data, script), None


PLOTS = {"own-cost-hobs": own_cost_hobs, "dispatched-cost": dispatched_cost, "fvinsert-lzma": fvinsert_lzma}


def main(argv):
    if len(argv) != 3:
        print("usage: plot.py <bench.json> <folder>", file=sys.stderr)
        return 2
    with open(argv[1]) as f:
        bench = json.load(f)
    folder = argv[2]
    os.makedirs(folder, exist_ok=True)
    for name, make in PLOTS.items():
        plot, why = make(bench)
        svg = os.path.join(folder, name + ".svg")
        if plot is None:
            if os.path.exists(svg):
                os.remove(svg)  # an older run's picture would not be this run's
            print(f"plot {name}: not drawn ({why})")
            continue
        try:
            print(f"plot {name}: {gnuplot(folder, name, *plot)}")
        except (OSError, RuntimeError) as error:
            print(f"plot {name}: FAILED {error}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
