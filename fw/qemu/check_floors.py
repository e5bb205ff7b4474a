#!/usr/bin/env python3
"""Keeps the QEMU image's own code layered: nothing on a floor includes or calls a file on a
higher floor.

  floor 0  record           record lines and the op record
  floor 1  case_env, cases  the case environment table and the cases, run on either side
  floor 2  pei_core         the harness's PEI core
  floor 3  harness          start-up, the single-step recorder, the environment, the exit

A call counts by the objects: an object's undefined symbol defined by an object of a higher
floor is a call upward (the cases reach the sides only through the CASE_ENV table they are
handed). Prints each offence; exits 1 on any.

  check_floors.py NM SOURCE_DIR OBJECT...
"""
import pathlib
import re
import subprocess
import sys

FLOORS = {"record": 0, "case_env": 1, "cases": 1, "pei_core": 2, "harness": 3}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)\.h"')


def floor_of(path):
    return FLOORS.get(pathlib.Path(path).name.split(".")[0])


def symbols(nm, obj, flag):
    out = subprocess.run([nm, flag, "--format=posix", obj], check=True, capture_output=True, text=True).stdout
    return {line.split()[0] for line in out.splitlines() if line.strip()}


def main(argv):
    nm, source, objects = argv[1], pathlib.Path(argv[2]), argv[3:]
    faults = []
    for path in sorted(source.glob("*.[ch]*")):
        if floor_of(path) is None or path.suffix not in (".h", ".cpp"):
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            target = FLOORS.get(match.group(1)) if match else None
            if target is not None and target > floor_of(path):
                faults.append(f"{path}:{number}: includes {match.group(1)}.h, a higher floor")
    defined = {}
    for obj in objects:
        if floor_of(obj) is not None:
            for name in symbols(nm, obj, "--defined-only"):
                defined[name] = obj
    for obj in objects:
        if floor_of(obj) is None:
            continue
        for name in sorted(symbols(nm, obj, "--undefined-only")):
            owner = defined.get(name)
            if owner is not None and floor_of(owner) > floor_of(obj):
                faults.append(f"{pathlib.Path(obj).name}: calls {name} of {pathlib.Path(owner).name}, a higher floor")
    if len([o for o in objects if floor_of(o) is not None]) != len(set(FLOORS) - {"case_env"}):
        faults.append("the objects given are not one of each floor's files: " + " ".join(objects))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
