#!/usr/bin/env python3
"""Runs two builds of arcdig, arcpack and arcimg on the same inputs and says
where they differ: standard output, standard error, exit status and every
file they write (names and bytes). A restructuring that must not change what
a user sees is checked with it: scripts/compare-builds builds the old revision
and calls it.

Usage: compare_builds.py OLD_BUILD NEW_BUILD EXAMPLES_DIR WORK [--mutants N]

The inputs: every archive in EXAMPLES_DIR, and N mutants of each (cut at the
header's and directory's edges and at random points, bytes of the header and
of the records changed, random bytes flipped; the random choices are seeded,
so every run makes the same mutants). The commands: listing and extracting
with arcdig (patterns, -j, -o, a second run without -o), --info and --check
with arcpack, packing an extracted tree (plain, --like, -f over an archive,
--update, --remove), and arcimg's info, export and import of the pictures.
Each build runs in a folder of its own under the same relative names, so the
paths in its output are the same. Prints one line per difference and a
summary; exit status 1 when anything differs.
"""

import hashlib
import os
import random
import shutil
import subprocess
import sys

PROGRAMS = ("arcdig", "arcpack", "arcimg")
HEADER = 532
RECORD = 280


def mutants_of(data, count, seed):
    """Damaged copies of an archive's bytes, the same for every run."""
    rng = random.Random(seed)
    size = len(data)
    out = []
    for cut in (0, 1, HEADER - 1, HEADER, HEADER + 1, size - RECORD - 1, size - RECORD, size - 1):
        if 0 <= cut < size:
            out.append(("cut%d" % cut, data[:cut]))
    # The entry count, and each field of the first and last records.
    fields = [512, 513, 515, 516]
    if size >= HEADER + RECORD:
        for base in (size - RECORD, HEADER if size >= 2 * RECORD + HEADER else size - RECORD):
            fields += [base, base + 255, base + 256, base + 259, base + 260, base + 263, base + 264]
    for position in fields:
        if 0 <= position < size:
            for value in (0x00, 0x7F, 0x80, 0xFF):
                changed = bytearray(data)
                changed[position] = value
                out.append(("set%d=%02x" % (position, value), bytes(changed)))
    while len(out) < count:
        changed = bytearray(data)
        for _ in range(rng.randint(1, 4)):
            if size:
                changed[rng.randrange(size)] = rng.randrange(256)
        out.append(("flip%d" % len(out), bytes(changed)))
    return out[:count] if count else []


def tree_digest(folder):
    """Every file and folder below `folder` with its kind and bytes' digest."""
    listing = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(dirs):
            listing.append(("d", os.path.relpath(os.path.join(root, name), folder)))
        for name in sorted(files):
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            listing.append(("f", os.path.relpath(path, folder), digest))
    return listing


class Side:
    """One build, working in a folder of its own."""

    def __init__(self, build, folder):
        self.build = os.path.abspath(build)
        self.folder = folder

    def run(self, program, args):
        env = dict(os.environ, LC_ALL="C", TZ="UTC")
        result = subprocess.run([os.path.join(self.build, program)] + args, cwd=self.folder,
                                stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=120)
        return result.returncode, result.stdout, result.stderr


class Comparison:
    def __init__(self, old_build, new_build, work):
        self.work = work
        shutil.rmtree(work, ignore_errors=True)
        self.sides = [Side(old_build, os.path.join(work, "old")), Side(new_build, os.path.join(work, "new"))]
        for side in self.sides:
            os.makedirs(side.folder)
        self.runs = 0
        self.differences = []

    def put(self, name, data):
        """Writes the same input file into both sides' folders."""
        for side in self.sides:
            path = os.path.join(side.folder, name)
            os.makedirs(os.path.dirname(path) or side.folder, exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

    def copy_tree(self, source, name):
        for side in self.sides:
            target = os.path.join(side.folder, name)
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(os.path.join(side.folder, source), target, symlinks=True)

    def same(self, label, program, args, outputs=()):
        """Runs the command on both sides; `outputs` are the files or folders
        (relative names) it may write, compared afterwards."""
        results = [side.run(program, args) for side in self.sides]
        self.runs += 1
        old, new = results
        for what, index in (("exit status", 0), ("standard output", 1), ("standard error", 2)):
            if old[index] != new[index]:
                self.differences.append("%s: %s %s: %s differs\n  old: %r\n  new: %r" %
                                        (label, program, " ".join(args), what, old[index], new[index]))
        for output in outputs:
            digests = []
            for side in self.sides:
                path = os.path.join(side.folder, output)
                if os.path.isdir(path):
                    digests.append(tree_digest(path))
                elif os.path.exists(path):
                    with open(path, "rb") as f:
                        digests.append(hashlib.sha256(f.read()).hexdigest())
                else:
                    digests.append(None)
            if digests[0] != digests[1]:
                self.differences.append("%s: %s %s: the output %s differs" % (label, program, " ".join(args), output))
        return results[1]

    def settle_times(self, name):
        """Gives every file below `name` one fixed time on both sides: the
        times of files the two builds wrote a moment apart would otherwise
        make the archives packed from them differ."""
        for side in self.sides:
            for root, _, files in os.walk(os.path.join(side.folder, name)):
                for file in files:
                    os.utime(os.path.join(root, file), (1500000000, 1500000000))

    def clear(self, *names):
        for side in self.sides:
            for name in names:
                path = os.path.join(side.folder, name)
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path)
                elif os.path.lexists(path):
                    os.remove(path)


def read_only_commands(c, label, archive):
    """What every archive, sound or damaged, is put through."""
    c.same(label, "arcdig", ["-l", archive, "*"])
    c.same(label, "arcdig", ["-l", archive, "*.STI", "*\\*"])
    c.clear("out")
    c.same(label, "arcdig", [archive, "*", "-d", "out"], ["out"])
    c.same(label, "arcdig", [archive, "*", "-d", "out"], ["out"])  # a second run: files already there
    c.same(label, "arcdig", ["-j", "-o", archive, "*", "-d", "out"], ["out"])
    c.same(label, "arcpack", ["--info", archive])
    c.same(label, "arcpack", ["--check", "-v", archive])
    c.same(label, "arcpack", ["--check", "--strict", archive])
    c.same(label, "arcimg", ["info", "-a", archive, "*"])
    c.clear("pictures")
    c.same(label, "arcimg", ["export", "-a", archive, "-d", "pictures", "*"], ["pictures"])
    c.clear("out", "pictures")


def writing_commands(c, label, archive):
    """Packing, updating and pictures, on a sound archive."""
    c.clear("tree", "packed.slf", "like.slf", "updated.slf")
    c.same(label, "arcdig", [archive, "*", "-d", "tree"], ["tree"])
    c.settle_times("tree")
    c.same(label, "arcpack", ["-v", "packed.slf", "tree"], ["packed.slf"])
    c.same(label, "arcpack", ["packed.slf", "tree"], ["packed.slf"])  # refused: it exists
    c.same(label, "arcpack", ["-f", "-v", "packed.slf", "tree"], ["packed.slf"])
    c.same(label, "arcpack", ["--like=" + archive, "like.slf", "tree"], ["like.slf"])
    c.same(label, "arcpack", ["-n", "Lib", "-b", "", "--exclude=*.sti", "-f", "packed.slf", "tree"], ["packed.slf"])
    for side in c.sides:
        shutil.copyfile(os.path.join(side.folder, archive), os.path.join(side.folder, "updated.slf"))
    c.same(label, "arcpack", ["--update", "-v", "updated.slf", "tree"], ["updated.slf"])
    c.same(label, "arcpack", ["--remove=*.sti", "updated.slf"], ["updated.slf"])
    c.same(label, "arcpack", ["--remove=nothing-matches", "updated.slf"], ["updated.slf"])
    c.clear("pictures")
    c.same(label, "arcimg", ["export", "-a", archive, "-d", "pictures", "-v", "*"], ["pictures"])
    for side in c.sides:
        sidecars = []
        for root, _, files in os.walk(os.path.join(side.folder, "pictures")):
            sidecars += [os.path.relpath(os.path.join(root, f), side.folder) for f in files if f.endswith(".sti.json")]
        side.sidecars = sorted(sidecars)
    # All at once, as a modder imports a folder: later sidecars are read
    # ahead while earlier images are written.
    every_out = [sidecar[: -len(".json")] for sidecar in c.sides[1].sidecars]
    c.same(label, "arcimg", ["import", "-v"] + c.sides[1].sidecars, every_out)
    for sidecar in c.sides[1].sidecars[:6]:
        out = sidecar[: -len(".json")]
        c.same(label, "arcimg", ["import", "-f", "-v", sidecar], [out])
        c.same(label, "arcimg", ["info", out])
    c.clear("tree", "packed.slf", "like.slf", "updated.slf", "pictures")


def main():
    args = sys.argv[1:]
    mutants = 40
    if "--mutants" in args:
        i = args.index("--mutants")
        mutants = int(args[i + 1])
        del args[i : i + 2]
    if len(args) != 4:
        sys.exit(__doc__)
    old_build, new_build, examples, work = args
    c = Comparison(old_build, new_build, work)
    archives = sorted(f for f in os.listdir(examples) if f.lower().endswith(".slf"))
    for name in archives:
        with open(os.path.join(examples, name), "rb") as f:
            data = f.read()
        c.put(name, data)
        read_only_commands(c, name, name)
        writing_commands(c, name, name)
        for tag, damaged in mutants_of(data, mutants, name):
            c.put("damaged.slf", damaged)
            read_only_commands(c, "%s %s" % (name, tag), "damaged.slf")
    c.same("no archive", "arcdig", ["missing.slf", "*"])
    c.same("no arguments", "arcdig", [])
    c.same("no arguments", "arcpack", [])
    c.same("no arguments", "arcimg", [])
    for program in PROGRAMS:
        c.same("help", program, ["--help"])
    for difference in c.differences:
        print(difference)
    print("%d commands compared on %d archives and their mutants: %d differences" %
          (c.runs, len(archives), len(c.differences)))
    sys.exit(1 if c.differences else 0)


if __name__ == "__main__":
    main()
