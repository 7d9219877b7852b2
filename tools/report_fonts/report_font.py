#!/usr/bin/python3
"""Writes the copy of a font file that the report PDFs embed.

Qt's PDF writer reads every glyph it embeds at the font's full size, and at
that size FreeType runs the font's hinting program for each one; the copy
Qt writes into the document carries no hinting anyway. The copy made here
has the same outlines, metrics, character map and layout tables, without
the hinting programs, under its own family name so that the screens keep
drawing the hinted files with the same names. The PostScript name, which
the PDF shows as the font's name, stays the same.
"""
import argparse

from fontTools.ttLib import TTFont

# Tables read only by a hinting interpreter.
HINTING_TABLES = ("fpgm", "prep", "cvt ", "hdmx", "LTSH", "VDMX")
# Names that carry the family; the PostScript name (6) stays.
FAMILY_NAME_IDS = (1, 4, 16, 18, 21)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("source")
    parser.add_argument("output")
    parser.add_argument("--family-from", required=True, help="family name in the source")
    parser.add_argument("--family-to", required=True, help="family name of the copy")
    args = parser.parse_args()

    font = TTFont(args.source)
    for tag in HINTING_TABLES:
        if tag in font:
            del font[tag]
    glyf = font["glyf"]
    for name in font.getGlyphOrder():
        glyf[name].removeHinting()
    # 'maxp' keeps the instruction sizes it declares: FreeType hands a
    # TrueType font that declares no instructions to its auto-hinter, which
    # costs more than the programs removed and moves the outlines Qt embeds.
    renamed = 0
    for record in font["name"].names:
        if record.nameID in FAMILY_NAME_IDS:
            text = record.toUnicode()
            if args.family_from in text:
                record.string = text.replace(args.family_from, args.family_to)
                renamed += 1
    if renamed == 0:
        raise SystemExit(f"{args.source}: no family name '{args.family_from}' to rename")
    # Signatures no longer match a changed file.
    if "DSIG" in font:
        del font["DSIG"]
    font.save(args.output)


if __name__ == "__main__":
    main()
