"""The side bar's icon font as the stand-in serves it: a style sheet in the icon-font service's
form and a small TrueType font drawn here from rectangles, with a glyph for every icon class the
page uses. Built on the first request (fontTools, Debian's python3-fonttools) and then kept."""

import functools
import io

FAMILY = "iconfont"
UNITS = 1024
FONT_FILE = "iconfont.ttf"


def _document(pen):
    """The order list: a sheet with a folded-down header and three lines of text."""
    _frame(pen, 160, 64, 864, 960, 72)
    for top in (760, 580, 400):
        _box(pen, 300, top - 64, 724, top)
    _box(pen, 300, 180, 560, 244)


def _printer(pen):
    """Downloads: a printer with its paper tray and a sheet coming out."""
    _frame(pen, 256, 640, 768, 928, 64)  # the paper feeding in
    _frame(pen, 96, 256, 928, 640, 72)  # the body
    _box(pen, 256, 64, 768, 352)  # the sheet coming out
    _box(pen, 736, 512, 816, 576)  # the lamp


# Icon class → (code point, outline); the stand-in test checks that the page uses no other.
GLYPHS = {
    "icon-dingdanguanli": (0xE601, _document),
    "icon-dayin": (0xE602, _printer),
}


def _box(pen, left, bottom, right, top):
    """A filled rectangle, drawn clockwise (TrueType's outer contours)."""
    pen.moveTo((left, bottom))
    pen.lineTo((left, top))
    pen.lineTo((right, top))
    pen.lineTo((right, bottom))
    pen.closePath()


def _frame(pen, left, bottom, right, top, width):
    """A rectangle's outline `width` thick: the outer contour clockwise, the hole the other way."""
    _box(pen, left, bottom, right, top)
    pen.moveTo((left + width, bottom + width))
    pen.lineTo((right - width, bottom + width))
    pen.lineTo((right - width, top - width))
    pen.lineTo((left + width, top - width))
    pen.closePath()


@functools.lru_cache(maxsize=1)
def font():
    """The TrueType font's bytes."""
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen

    names = [".notdef"] + [name for name in GLYPHS]
    glyphs = {".notdef": TTGlyphPen(None).glyph()}
    for name, (_, draw) in GLYPHS.items():
        pen = TTGlyphPen(None)
        draw(pen)
        glyphs[name] = pen.glyph()
    builder = FontBuilder(UNITS, isTTF=True)
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap({code: name for name, (code, _) in GLYPHS.items()})
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics({name: (UNITS, 0) for name in names})
    builder.setupHorizontalHeader(ascent=896, descent=-128)
    builder.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=896, sTypoDescender=-128, usWinAscent=896, usWinDescent=128)
    builder.setupPost()
    out = io.BytesIO()
    builder.save(out)
    return out.getvalue()


def stylesheet():
    """The style sheet; the font is named relative to it, so it comes from the same folder."""
    rules = [
        f'@font-face{{font-family:"{FAMILY}";src:url("{FONT_FILE}") format("truetype");}}',
        f'.iconfont{{font-family:"{FAMILY}" !important;font-style:normal;'
        "-webkit-font-smoothing:antialiased;}",
    ]
    rules += [f'.{name}:before{{content:"\\{code:x}";}}' for name, (code, _) in GLYPHS.items()]
    return ("\n".join(rules) + "\n").encode("utf-8")
