#!/usr/bin/env python3
"""Times an old and a new build of the programs interleaved, round after
round, on the same content, beside the peer each row is measured against,
and prints one markdown table. bench/run --against REV drives it.

Usage: paired.py WORK OLD_BUILD NEW_BUILD ROUNDS OLD_NAME [ROWS]
ROWS, a regular expression, keeps the rows whose name it finds
(extract_tilesets, extract_large, list_many, pack_tilesets, pack_large).

Each round runs every row's three commands (old, new, peer) one after the
other, in an order that turns from round to round, so that a change of load
on a shared machine falls on all three alike. A row reports the median over
the rounds of the ratio new/old taken within each round, with half its
interquartile range (the spread); the median of the CPU-time ratio (user +
system, from the kernel's accounting of each child), which a busy machine
disturbs less than the wall clock; and the ratios of old and new to the peer,
each the median of its per-round ratios. Timing a pair in the same round
cancels most of the machine's drift: a regression of a few percent shows as
a ratio above 1 whose spread does not reach below it."""

import itertools
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

WORK, OLD_BUILD, NEW_BUILD = sys.argv[1], sys.argv[2], sys.argv[3]
ROUNDS, OLD_NAME = int(sys.argv[4]), sys.argv[5]
ROW_FILTER = re.compile(sys.argv[6] if len(sys.argv) > 6 else "")


def fresh_output():
    """An empty output folder, the previous one moved aside and deleted only
    after the last round: ext4 without a journal passes over every inode
    freed in the last minute (five, while their blocks are dirty) each time
    it allocates one, so deleting thousands of files between runs would make
    the runs after it slower, and by how much would depend on the order."""
    os.makedirs("kept", exist_ok=True)
    if os.path.exists("out"):
        os.rename("out", os.path.join("kept", f"out.{time.monotonic_ns()}"))
    os.mkdir("out")
    os.sync()


def fresh_large_output():
    """An empty folder for large files; the previous one (24 files) deleted."""
    shutil.rmtree("out-large", ignore_errors=True)
    os.mkdir("out-large")
    os.sync()


def fresh_packed():
    for name in ("packed.slf", "packed.tar"):
        if os.path.exists(name):
            os.remove(name)
    os.sync()


def nothing():
    pass


def extract(build, archive, folder="out"):
    return [f"{build}/arcdig", "-o", archive, "*", "-d", folder]


def pack(build, tree):
    return [f"{build}/arcpack", "packed.slf", tree]


# name, work, prepare, old/new command for a build, peer command, peer's name,
# where standard output goes ("" for nowhere).
ROWS = [
    ("extract_tilesets", "extract *tilesets* (6,324 × 1–22 KiB)", fresh_output,
     lambda b: extract(b, "tilesets.slf"), ["tar", "-xf", "tilesets.tar", "-C", "out"], "GNU tar -x", ""),
    ("extract_large", "extract *large* (24 × 16 MiB)", fresh_large_output,
     lambda b: extract(b, "large.slf", "out-large"), ["bsdtar", "-xf", "large.tar", "-C", "out-large"], "bsdtar -x",
     ""),
    ("list_many", "list *many* (200,000 entries) to a file", nothing,
     lambda b: [f"{b}/arcdig", "-l", "many.slf", "*"], ["tar", "-tf", "many.tar"], "GNU tar -t", "listing.txt"),
    ("pack_tilesets", "arcpack: pack *tilesets* tree (6,324 files)", fresh_packed,
     lambda b: pack(b, "tilesets-tree"), ["tar", "-cf", "packed.tar", "tilesets-tree"], "GNU tar -c", ""),
    ("pack_large", "arcpack: pack *large* tree (24 × 16 MiB)", fresh_packed,
     lambda b: pack(b, "large-tree"), ["tar", "-cf", "packed.tar", "large-tree"], "GNU tar -c", ""),
]


ROWS = [row for row in ROWS if ROW_FILTER.search(row[0])]


def run_timed(command, output):
    """Wall-clock seconds and CPU seconds (user + system) of one run."""
    stdout = open(output, "wb") if output else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        child = subprocess.Popen(command, stdout=stdout)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    finally:
        if output:
            stdout.close()
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{' '.join(command)} failed with status {child.returncode}")
    return wall, usage.ru_utime + usage.ru_stime


def forget_kept():
    """Deletes what the rounds left aside."""
    for folder in ("kept", "out", "out-large"):
        shutil.rmtree(folder, ignore_errors=True)


def median_and_spread(values):
    median = statistics.median(values)
    if len(values) < 4:
        return median, None
    quartiles = statistics.quantiles(values, n=4)
    return median, (quartiles[2] - quartiles[0]) / 2


def ratio_text(values):
    median, spread = median_and_spread(values)
    return f"{median:.3f}×" if spread is None else f"{median:.3f}× ±{spread:.3f}"


def main():
    os.chdir(WORK)
    roles = ("old", "new", "peer")
    orders = list(itertools.permutations(roles))
    samples = {row[0]: {role: [] for role in roles} for row in ROWS}
    cpu = {row[0]: {role: [] for role in roles} for row in ROWS}
    forget_kept()
    # Round 0 warms the page cache and the programs' pages and is not counted.
    for round_number in range(ROUNDS + 1):
        order = orders[round_number % len(orders)]
        print(f"== round {round_number}/{ROUNDS} ({', '.join(order)})", file=sys.stderr)
        for name, _, prepare, ours, peer, _, output in ROWS:
            commands = {"old": ours(OLD_BUILD), "new": ours(NEW_BUILD), "peer": peer}
            for role in order:
                prepare()
                wall, seconds = run_timed(commands[role], output)
                if round_number > 0:
                    samples[name][role].append(wall)
                    cpu[name][role].append(seconds)

    print(f"| Work | new / {OLD_NAME} (median ± half IQR of per-round ratios) | CPU time new / {OLD_NAME} | "
          f"{OLD_NAME} / peer | new / peer | new (median) | peer |")
    print("|---|---|---|---|---|---|---|")
    for name, work, _, _, _, peer_name, _ in ROWS:
        times = samples[name]
        new_old = [n / o for n, o in zip(times["new"], times["old"])]
        cpu_new_old = [n / o for n, o in zip(cpu[name]["new"], cpu[name]["old"]) if o > 0]
        old_peer = [o / p for o, p in zip(times["old"], times["peer"])]
        new_peer = [n / p for n, p in zip(times["new"], times["peer"])]
        print(f"| {work} | {ratio_text(new_old)} | {ratio_text(cpu_new_old)} | {ratio_text(old_peer)} | "
              f"{ratio_text(new_peer)} | {statistics.median(times['new']) * 1000:.1f} ms | {peer_name} |")
    print(f"\n{ROUNDS} rounds; ± is half the interquartile range of the per-round ratios.", flush=True)
    forget_kept()
    for name in ("listing.txt", "packed.slf", "packed.tar"):
        if os.path.exists(name):
            os.remove(name)


if __name__ == "__main__":
    main()
