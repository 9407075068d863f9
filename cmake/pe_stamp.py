#!/usr/bin/python3
"""Makes a linked Windows module the same file wherever and whenever it is built: its time stamps
become the time of the source's commit, and its checksum is computed afresh.

    pe_stamp.py MODULE SOURCE_DIR      stamp MODULE (rewritten only when a byte changes)
    pe_stamp.py --epoch SOURCE_DIR     print the time the stamps get, in seconds since 1970

The time is SOURCE_DATE_EPOCH when that is set; otherwise the committer time of the HEAD commit of
SOURCE_DIR (`git log -1 --format=%ct`), when SOURCE_DIR is the top of a git checkout; otherwise 0.
Three stamps are set: the file header's, the export directory's and the root resource directory's.
Then the optional header's checksum is computed over the whole file, as the loader of a driver or
a signature check computes it.

Standard library only; the linker is asked for no stamps of its own (--no-insert-timestamp), so a
module that is linked but not stamped is still the same file from build to build.
"""

import os
import struct
import subprocess
import sys


class StampError(Exception):
    pass


def source_epoch(source_dir, environ=os.environ):
    """The time the stamps get, and where it came from."""
    value = environ.get("SOURCE_DATE_EPOCH")
    if value is not None and value != "":
        if not value.isdigit() or int(value) > 0xFFFFFFFF:
            raise StampError(f"SOURCE_DATE_EPOCH={value!r} is not a time in seconds that fits 32 bits")
        return int(value), "SOURCE_DATE_EPOCH"
    try:
        top = subprocess.run(["git", "-C", source_dir, "rev-parse", "--show-toplevel"],
                             capture_output=True, text=True)
        if top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(source_dir):
            log = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"],
                                 capture_output=True, text=True, check=True)
            return int(log.stdout.strip()), "the HEAD commit"
    except (OSError, subprocess.CalledProcessError, ValueError):
        pass
    return 0, "no commit (not a git checkout, and SOURCE_DATE_EPOCH is not set)"


def pe_checksum(data, checksum_at):
    """The PE image checksum: the 16-bit little-endian words of the file (the checksum field counted
    as zero, an odd last byte padded with zero) added with end-around carry, plus the file's length."""
    buf = bytearray(data)
    buf[checksum_at:checksum_at + 4] = b"\0\0\0\0"
    if len(buf) % 2:
        buf.append(0)
    total = sum(struct.unpack(f"<{len(buf) // 2}H", buf))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


class Layout:
    """Where the stamps and the checksum sit in a PE file."""

    def __init__(self, data):
        if data[:2] != b"MZ":
            raise StampError("not a PE file (no MZ header)")
        pe_at = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe_at:pe_at + 4] != b"PE\0\0":
            raise StampError("not a PE file (no PE signature)")
        coff = pe_at + 4
        sections, optional_size = struct.unpack_from("<H12xH", data, coff + 2)
        optional = coff + 20
        magic = struct.unpack_from("<H", data, optional)[0]
        if magic not in (0x10B, 0x20B):
            raise StampError(f"unknown optional header magic 0x{magic:X}")
        self.header_stamp = coff + 4
        self.checksum = optional + 64
        directories = optional + (96 if magic == 0x10B else 112)
        count = struct.unpack_from("<I", data, directories - 4)[0]
        table = optional + optional_size
        self.sections = [struct.unpack_from("<8xIIII", data, table + 40 * i) for i in range(sections)]
        self.directory_stamps = []
        for index in (0, 2):  # the export directory, the resource directory
            if index >= count:
                continue
            rva, size = struct.unpack_from("<II", data, directories + 8 * index)
            if rva and size:
                self.directory_stamps.append(self.offset(rva) + 4)

    def offset(self, rva):
        for vsize, vaddr, raw_size, raw_at in self.sections:
            if vaddr <= rva < vaddr + max(vsize, raw_size):
                return raw_at + rva - vaddr
        raise StampError(f"address 0x{rva:X} lies in no section")


def stamp(data, epoch):
    """The file with its stamps set to epoch and its checksum computed."""
    layout = Layout(data)
    out = bytearray(data)
    for at in [layout.header_stamp] + layout.directory_stamps:
        struct.pack_into("<I", out, at, epoch)
    struct.pack_into("<I", out, layout.checksum, pe_checksum(out, layout.checksum))
    return bytes(out)


def main(argv):
    if len(argv) == 3 and argv[1] == "--epoch":
        print(source_epoch(argv[2])[0])
        return 0
    if len(argv) != 3 or argv[1].startswith("-"):
        sys.exit(__doc__)
    module, source_dir = argv[1], argv[2]
    try:
        epoch, origin = source_epoch(source_dir)
        with open(module, "rb") as f:
            data = f.read()
        stamped = stamp(data, epoch)
    except (OSError, StampError) as e:
        sys.exit(f"pe_stamp: {module}: {e}")
    if stamped != data:
        with open(module, "wb") as f:
            f.write(stamped)
        checksum = struct.unpack_from("<I", stamped, Layout(stamped).checksum)[0]
        print(f"pe_stamp: {os.path.basename(module)}: time stamps {epoch} (from {origin}), "
              f"checksum 0x{checksum:08X}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
