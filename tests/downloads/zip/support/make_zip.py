"""Writes a ZIP archive for the tests with Python's zipfile.

usage: make_zip.py OUTPUT METHOD:NAME=SOURCE ...
METHOD is stored, deflate, bzip2 or lzma; SOURCE is a file whose bytes become the entry, or
empty for a directory entry (NAME then ends with "/").
"""
import sys
import zipfile

METHODS = {
    "stored": zipfile.ZIP_STORED,
    "deflate": zipfile.ZIP_DEFLATED,
    "bzip2": zipfile.ZIP_BZIP2,
    "lzma": zipfile.ZIP_LZMA,
}

with zipfile.ZipFile(sys.argv[1], "w") as archive:
    for spec in sys.argv[2:]:
        method, rest = spec.split(":", 1)
        name, source = rest.split("=", 1)
        if not source:
            archive.writestr(zipfile.ZipInfo(name), b"")
            continue
        with open(source, "rb") as f:
            data = f.read()
        archive.writestr(name, data, compress_type=METHODS[method])
