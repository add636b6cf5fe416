"""Real files made on the fly: PNG and baseline JPEG pictures, ZIP archives and .xlsx sheets."""

import functools
import hashlib
import io
import os
import struct
import zipfile
import zlib
from xml.sax.saxutils import escape


def colour_of(name):
    digest = hashlib.sha256(name.encode("utf-8")).digest()
    return digest[0], digest[1], digest[2]


def png(width, height, colour):
    """A picture in two tones (a diagonal band in a lighter shade) so thumbnails differ visibly."""
    light = tuple(min(255, c + 70) for c in colour)
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(light if (x + y) % max(8, width // 4) < max(4, width // 8) else colour)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) \
        + chunk(b"IEND", b"")


def jpeg(width, height, colour):
    """A baseline JPEG whose 8x8 blocks each hold one flat colour (only DC coefficients), in
    two tones like png(); quantisation 1 and tiny Huffman tables keep the encoder short."""
    light = tuple(min(255, c + 70) for c in colour)
    blocks_x, blocks_y = (width + 7) // 8, (height + 7) // 8
    out = bytearray(b"\xff\xd8")
    out += _segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    out += _segment(0xDB, b"\x00" + b"\x01" * 64)
    out += _segment(0xC0, struct.pack(">BHHB", 8, height, width, 3) + b"\x01\x11\x00\x02\x11\x00\x03\x11\x00")
    # DC table 0: the twelve magnitude categories, each a 4-bit code; AC table 0: only end-of-block.
    out += _segment(0xC4, b"\x00" + bytes([0, 0, 0, 12] + [0] * 12) + bytes(range(12)))
    out += _segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\x00")
    out += _segment(0xDA, b"\x03\x01\x00\x02\x00\x03\x00\x00\x3f\x00")
    bits = _BitWriter()
    previous = [0, 0, 0]
    for by in range(blocks_y):
        for bx in range(blocks_x):
            step = max(1, blocks_x // 4)
            rgb = light if (bx + by) % step < max(1, step // 2) else colour
            for index, value in enumerate(_ycbcr(rgb)):
                dc = round((value - 128) * 8)
                bits.magnitude(dc - previous[index])
                previous[index] = dc
                bits.put(0, 1)  # end of block
    out += bits.finish() + b"\xff\xd9"
    return bytes(out)


def _segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def _ycbcr(rgb):
    r, g, b = rgb
    return (0.299 * r + 0.587 * g + 0.114 * b,
            128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
            128 + 0.5 * r - 0.418688 * g - 0.081312 * b)


class _BitWriter:
    def __init__(self):
        self._bytes = bytearray()
        self._value = 0
        self._count = 0

    def put(self, value, length):
        for shift in range(length - 1, -1, -1):
            self._value = (self._value << 1) | ((value >> shift) & 1)
            self._count += 1
            if self._count == 8:
                self._bytes.append(self._value)
                if self._value == 0xFF:
                    self._bytes.append(0)
                self._value = self._count = 0

    def magnitude(self, diff):
        category = abs(diff).bit_length()
        self.put(category, 4)
        if category:
            self.put(diff if diff > 0 else diff + (1 << category) - 1, category)

    def finish(self):
        while self._count:
            self.put(1, 1)
        return bytes(self._bytes)


@functools.lru_cache(maxsize=1024)
def picture(path, full_size):
    """The picture for an image-host path: JPEG for .jpg/.jpeg, PNG otherwise. Drawn once per path:
    a pass's hundreds of archives share their pictures, and drawing one in Python takes a while."""
    width, height = (640, 480) if full_size else (160, 120)
    colour = colour_of(path)
    if path.lower().endswith((".jpg", ".jpeg")):
        return jpeg(width, height, colour)
    return png(width, height, colour)


def archive(entries):
    """A ZIP archive of (name, bytes) entries, the same bytes every time: a resumed download
    fetches the rest of the very file it began with."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as zip_file:
        for name, content in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            zip_file.writestr(info, content)
    return buffer.getvalue()


def spreadsheet(header, rows):
    """A one-sheet .xlsx workbook with inline text cells."""

    def cell(column, row, text):
        reference = f"{_column_name(column)}{row}"
        return f'<c r="{reference}" t="inlineStr"><is><t xml:space="preserve">{escape(text)}</t></is></c>'

    sheet_rows = "".join(
        f'<row r="{r}">' + "".join(cell(c, r, str(v)) for c, v in enumerate(values)) + "</row>"
        for r, values in enumerate([header] + rows, start=1))
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    parts = {
        "[Content_Types].xml": (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.'
            'spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-'
            'officedocument.spreadsheetml.worksheet+xml"/></Types>'),
        "_rels/.rels": (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{rels}/officeDocument" Target="xl/workbook.xml"/></Relationships>'),
        "xl/workbook.xml": (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            f'<workbook xmlns="{main}" xmlns:r="{rels}"><sheets>'
            '<sheet name="备注" sheetId="1" r:id="rId1"/></sheets></workbook>'),
        "xl/_rels/workbook.xml.rels": (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{rels}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>'),
        "xl/worksheets/sheet1.xml": (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            f'<worksheet xmlns="{main}"><sheetData>{sheet_rows}</sheetData></worksheet>'),
    }
    return archive((name, text.encode("utf-8")) for name, text in parts.items())


def _column_name(index):
    name = ""
    index += 1
    while index:
        index, rest = divmod(index - 1, 26)
        name = chr(65 + rest) + name
    return name


def write_file(path, content):
    """Writes through a temporary name so a reader never sees half a file."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".part"
    with open(temporary, "wb") as file:
        file.write(content)
    os.replace(temporary, path)
