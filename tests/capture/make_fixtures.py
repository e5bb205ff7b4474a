#!/usr/bin/env python3
"""Lays out the two hand-made machines of tests/capture as root directories and saves each
with `peisim capture --root ROOT --save tests/capture/NAME` (run from the worktree, after a
build): a second-generation PCH-H desktop read as root, and a PCH-LP mobile board read as
a user (64-byte headers, no MSRs)."""
import os, shutil, struct, subprocess, sys, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PEISIM = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "../../build/default/peisim")


def config(device_id, class_code, length, header_type=0, extra=()):
    c = bytearray(length)
    struct.pack_into("<HHHH", c, 0, 0x8086, device_id, 0x0006, 0x0010)
    struct.pack_into("<I", c, 8, (class_code << 8) | 0x05)
    c[0x0E] = header_type
    for offset, fmt, value in extra:
        if offset < length:
            struct.pack_into(fmt, c, offset, value)
    return bytes(c)


def write(root, path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def variable(root, name, guid, data, attributes=7):
    write(root, "sys/firmware/efi/efivars/%s-%s" % (name, guid.lower()), struct.pack("<I", attributes) + data)


def memmap(root, entries):
    for i, (start, end, kind) in enumerate(entries):
        for field, value in (("start", "0x%x\n" % start), ("end", "0x%x\n" % end), ("type", kind + "\n")):
            write(root, "sys/firmware/memmap/%d/%s" % (i, field), value)


def cpuid(root, signature, ecx, edx):
    lines = ["0x00000000 0x0 0x00000016 0x00000000 0x00000000 0x00000000",
             "0x00000001 0x0 0x%08X 0x00100800 0x%08X 0x%08X" % (signature, ecx, edx),
             "0x80000000 0x0 0x80000008 0x00000000 0x00000000 0x00000000",
             "0x80000008 0x0 0x00003027 0x00000000 0x00000000 0x00000000"]
    write(root, "processor/cpuid", "\n".join(lines) + "\n")


GLOBAL = "FB3B9ECE-4ABA-4933-B49D-B4D67D892351"
SINIT = "ACDC5EEE-9014-4DA4-820F-D43B78010EC3"


def desktop(root):
    dev = "sys/bus/pci/devices/0000:00:"
    write(root, dev + "00.0/config", config(0x591F, 0x060000, 4096))
    write(root, dev + "1f.0/config", config(0xA2C8, 0x060100, 4096, 0x80, [(0xDC, "<B", 0x02)]))
    write(root, dev + "16.0/config", config(0xA2BA, 0x078000, 4096, 0x80, [(0x40, "<I", 0x90000245)]))
    write(root, dev + "17.0/config", config(0xA282, 0x010601, 4096))  # SATA: no model behind it
    # I2C0 with its block above 4 GiB, where the simulated machine cannot place it.
    write(root, dev + "15.0/config", config(0xA2E0, 0x0C8000, 4096, 0x80, [(0x10, "<Q", 0x6000000004)]))
    write(root, "sys/firmware/acpi/tables/MCFG",
          b"MCFG" + struct.pack("<I", 60) + bytes(36) + struct.pack("<QHBB4x", 0xE0000000, 0, 0, 0xFF))
    memmap(root, [(0, 0x9DFFF, "System RAM"), (0x100000, 0x7AFFFFFF, "System RAM"),
                  (0x7B000000, 0x7FFFFFFF, "Reserved"), (0x100000000, 0x47FFFFFFF, "System RAM")])
    variable(root, "SinitSvn", SINIT, b"\x05")
    variable(root, "PciePwrMgmt", GLOBAL, b"\x00")
    variable(root, "SgxEpochValue", GLOBAL, bytes(range(0xA0, 0xB0)))
    write(root, "sys/class/tpm/tpm0/tpm_version_major", "2\n")
    write(root, "sys/class/dmi/id/board_vendor", "Example Boards\n")
    write(root, "sys/class/dmi/id/board_name", "Desktop H2\n")
    cpuid(root, 0x906EA, 0x7FFAFBFF, 0xBFEBFBFF)
    write(root, "processor/msr", "0x17 0x4000000000000\n0x8B 0xB400000000\n0xCE 0x80838F12800\n"
                                 "0xFE 0xD0A\n0x2FF 0xC06\n")


def mobile(root):
    dev = "sys/bus/pci/devices/0000:00:"
    write(root, dev + "00.0/config", config(0x5904, 0x060000, 64))
    write(root, dev + "1f.0/config", config(0x9D4E, 0x060100, 64, 0x80))
    write(root, dev + "14.0/config", config(0x9D2F, 0x0C0330, 64))  # USB: no model behind it
    # I2C4 (0:25.2) with the block where the operating system put it.
    write(root, dev + "19.2/config", config(0x9D64, 0x0C8000, 64, 0, [(0x10, "<Q", 0xA1234004)]))
    memmap(root, [(0, 0x9EFFF, "System RAM"), (0x100000, 0x3FFFFFFF, "System RAM"),
                  (0x100000000, 0x1BFFFFFFF, "System RAM")])
    variable(root, "SinitSvn", SINIT, b"\x09")
    os.makedirs(os.path.join(root, "sys/class/tpm"))  # the class, but no TPM
    write(root, "sys/class/dmi/id/board_vendor", "Example Boards\n")
    write(root, "sys/class/dmi/id/board_name", "Mobile LP1\n")
    cpuid(root, 0x806E9, 0x7FFAFBBF, 0xBFEBFBFF)


for name, lay_out in (("pch_h_desktop", desktop), ("pch_lp_mobile", mobile)):
    root = tempfile.mkdtemp()
    lay_out(root)
    target = os.path.join(HERE, name)
    shutil.rmtree(target, ignore_errors=True)
    subprocess.run([PEISIM, "capture", "--root", root, "--save", target, "--output", os.devnull], check=True)
    shutil.rmtree(root)
