#!/usr/bin/env python3
"""Keeps the module layered as it runs: every include in module/ (tests aside) names a folder
on its own floor or below it.

  floor 0  pi/, hw/         definitions and the register-access interface
  floor 1  pei/             the PEI services layer, HOB and PCD access, utilities
  floor 2  the subsystems   silicon/, policy/, board/, i2c/, cache/, thunderbolt/, tpm/, ec/
                            (they may include one another: each is a peer of the others)
  floor 3  core/            the entry point, the main flow, the End-of-PEI callback

Nothing outside core/ includes core/ except the simulator, the runner and the tests, which
stand outside the module. Prints each offending include with its file and line; exits 1 on
any, 2 when a folder of module/ has no floor (a new subsystem must be given one here).

  check_layers.py [MODULE_DIR] [--arrows]   --arrows: print the folder-to-folder include counts
"""
import collections
import pathlib
import re
import sys

FLOORS = {
    "pi": 0, "hw": 0,
    "pei": 1,
    "silicon": 2, "policy": 2, "board": 2, "i2c": 2, "cache": 2, "thunderbolt": 2,
    "tpm": 2, "ec": 2,
    "core": 3,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z0-9_]+)/[^"]+"')


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    root = pathlib.Path(args[0] if args else pathlib.Path(__file__).parent.parent / "module")
    faults, arrows, unknown = [], collections.Counter(), set()
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.stem.endswith("_test"):
            continue
        if path.stem.endswith("_test_support"):
            continue  # helpers of the tests, which may reach the simulator
        folder = path.relative_to(root).parts[0]
        if folder not in FLOORS:
            unknown.add(folder)
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if target == folder:
                continue
            arrows[(folder, target)] += 1
            if target not in FLOORS:
                faults.append(f"{path}:{number}: includes {target}/, which is not part of the module")
            elif FLOORS[target] > FLOORS[folder]:
                faults.append(f"{path}:{number}: {folder}/ (floor {FLOORS[folder]}) includes "
                              f"{target}/ (floor {FLOORS[target]}), a higher floor")
    if "--arrows" in argv:
        for (source, target), count in sorted(arrows.items()):
            direction = "up" if target in FLOORS and FLOORS[target] > FLOORS[source] else ""
            print(f"{count:4} {source} -> {target} {direction}")
    for folder in sorted(unknown):
        print(f"{root / folder}: a folder with no floor; give it one in {__file__}", file=sys.stderr)
    for fault in faults:
        print(fault, file=sys.stderr)
    if unknown:
        return 2
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
