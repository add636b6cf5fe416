"""Compares a folder that an archive was extracted into with what Python's zipfile reads.

usage: compare_extraction.py ARCHIVE FOLDER [ARCHIVE FOLDER ...]
Exit 0: for each pair, every regular entry that zipfile reads whole (and whose name stays inside
the folder) is in FOLDER with the same bytes; 1: a difference (printed with its archive on standard error).
Archives that zipfile cannot read at all are left out and counted in the last line.
"""
import os
import sys
import zipfile


def inside(name):
    parts = name.replace("\\", "/").split("/")
    depth = 0
    if name.startswith(("/", "\\")) or (len(name) > 1 and name[1] == ":"):
        return False
    for part in parts:
        if part == "..":
            depth -= 1
            if depth < 0:
                return False
        elif part not in ("", "."):
            depth += 1
    return True


def differences(archive, folder):
    """The differences; None when zipfile cannot read the archive itself."""
    try:
        opened = zipfile.ZipFile(archive)
    except Exception:  # noqa: BLE001 - any refusal means no reference
        return None
    found = []
    with opened:
        for info in opened.infolist():
            if info.is_dir() or not inside(info.filename):
                continue
            try:
                expected = opened.read(info)
            except Exception:  # noqa: BLE001 - an entry zipfile cannot read is not compared
                continue
            path = os.path.normpath(os.path.join(folder, info.filename))
            if not os.path.isfile(path):
                found.append(f"missing: {info.filename}")
                continue
            with open(path, "rb") as f:
                if f.read() != expected:
                    found.append(f"different bytes: {info.filename}")
    return found


def main():
    pairs = list(zip(sys.argv[1::2], sys.argv[2::2]))
    compared = unreadable = 0
    failed = False
    for archive, folder in pairs:
        found = differences(archive, folder)
        if found is None:
            unreadable += 1
            continue
        compared += 1
        for line in found:
            failed = True
            print(f"{os.path.basename(archive)}: {line}", file=sys.stderr)
    print(f"compared {compared}, left out {unreadable}", file=sys.stderr)
    return 1 if failed else 0


sys.exit(main())
