#!/usr/bin/python3
"""Draws the maker's logo, qnb_logo.png: a 600 x 400 RGBA image on a transparent background, the
stencilled monogram "QNB" over the name "QUENBY" in the interface's signal yellow.

Only needed to regenerate the committed PNG; the build does not run it. Needs Debian's python3-pil
(run with Debian's /usr/bin/python3); the name is set in the embedded BlackOpsOneRegular.ttf.
"""
import os
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 600, 400
SS = 4                       # drawn at four times the size, then reduced, for smooth edges
YELLOW = (0xFF, 0xD4, 0x00)  # Theme::accent

TOP, BOTTOM = 52, 262        # the monogram's letters
STROKE = 46
CUT = 9                      # width of the stencil cuts
LETTER_W, GAP = 150, 26
LEFT = (WIDTH - (3 * LETTER_W + 2 * GAP)) // 2


def s(v):
    return int(round(v * SS))


def box(x0, y0, x1, y1):
    return [s(x0), s(y0), s(x1), s(y1)]


def poly(points):
    return [(s(x), s(y)) for x, y in points]


def letter_q(d, x):
    h = BOTTOM - TOP
    d.rounded_rectangle(box(x, TOP, x + LETTER_W, BOTTOM), radius=s(62), fill=255)
    d.rounded_rectangle(box(x + STROKE, TOP + STROKE, x + LETTER_W - STROKE, BOTTOM - STROKE),
                        radius=s(18), fill=0)
    # Stencil bridges at the top and the bottom of the ring.
    mid = x + LETTER_W / 2
    d.rectangle(box(mid - CUT / 2, TOP - 1, mid + CUT / 2, TOP + STROKE + 1), fill=0)
    # The tail: a slab across the lower right of the ring, cut free of it.
    tail = [(x + 78, TOP + h * 0.62), (x + 112, TOP + h * 0.62), (x + LETTER_W + 14, BOTTOM + 12),
            (x + LETTER_W - 20, BOTTOM + 12)]
    grown = [(px - CUT, py) for px, py in tail[:1]] + [(tail[1][0] + CUT, tail[1][1])] + \
            [(tail[2][0] + CUT, tail[2][1])] + [(tail[3][0] - CUT, tail[3][1])]
    d.polygon(poly(grown), fill=0)
    d.polygon(poly(tail), fill=255)


def letter_n(d, x):
    d.rectangle(box(x, TOP, x + STROKE, BOTTOM), fill=255)
    d.rectangle(box(x + LETTER_W - STROKE, TOP, x + LETTER_W, BOTTOM), fill=255)
    # The diagonal runs corner to corner over the stems, cut free of them.
    slab = 66
    diagonal = [(x, TOP), (x + slab, TOP), (x + LETTER_W, BOTTOM), (x + LETTER_W - slab, BOTTOM)]
    grown = [(x - CUT * 1.6, TOP), (x + slab + CUT * 1.6, TOP), (x + LETTER_W + CUT * 1.6, BOTTOM),
             (x + LETTER_W - slab - CUT * 1.6, BOTTOM)]
    d.polygon(poly(grown), fill=0)
    d.polygon(poly(diagonal), fill=255)


def letter_b(d, x):
    d.rectangle(box(x, TOP, x + STROKE, BOTTOM), fill=255)
    bowl_x = x + STROKE + CUT
    split = TOP + (BOTTOM - TOP) * 0.47
    half = STROKE * 0.8
    # Upper and lower bowls, open towards the stem across the stencil cut.
    d.rounded_rectangle(box(bowl_x - 30, TOP, x + LETTER_W - 10, split + half / 2), radius=s(52), fill=255)
    d.rounded_rectangle(box(bowl_x - 30, split - half / 2, x + LETTER_W, BOTTOM), radius=s(56), fill=255)
    d.rounded_rectangle(box(bowl_x - 40, TOP + STROKE, x + LETTER_W - 10 - STROKE, split - half / 2),
                        radius=s(14), fill=0)
    d.rounded_rectangle(box(bowl_x - 40, split + half / 2, x + LETTER_W - STROKE, BOTTOM - STROKE),
                        radius=s(14), fill=0)
    d.rectangle(box(x + STROKE, TOP - 1, bowl_x, BOTTOM + 1), fill=0)
    d.rectangle(box(x, TOP, x + STROKE, BOTTOM), fill=255)


def main():
    mask = Image.new("L", (s(WIDTH), s(HEIGHT)), 0)
    d = ImageDraw.Draw(mask)
    letter_q(d, LEFT)
    letter_n(d, LEFT + LETTER_W + GAP)
    letter_b(d, LEFT + 2 * (LETTER_W + GAP))

    # A rule under the monogram, broken in the middle, and the maker's name beneath it.
    right = WIDTH - LEFT
    d.rectangle(box(LEFT, 290, WIDTH / 2 - 8, 298), fill=255)
    d.rectangle(box(WIDTH / 2 + 8, 290, right, 298), fill=255)
    font = ImageFont.truetype(os.path.join(HERE, "BlackOpsOneRegular.ttf"), s(62))
    name, spacing = "QUENBY", s(14)
    widths = [d.textlength(c, font=font) for c in name]
    x = s(WIDTH / 2) - (sum(widths) + spacing * (len(name) - 1)) / 2
    for c, w in zip(name, widths):
        d.text((x, s(318)), c, font=font, fill=255)
        x += w + spacing

    alpha = mask.resize((WIDTH, HEIGHT), Image.LANCZOS)
    logo = Image.new("RGBA", (WIDTH, HEIGHT), YELLOW + (0,))
    logo.putalpha(alpha)
    # Fully transparent pixels carry no colour, so the file compresses well and stays the same.
    pixels = [(0, 0, 0, 0) if p[3] == 0 else p for p in logo.getdata()]
    logo.putdata(pixels)
    logo.save(os.path.join(HERE, "qnb_logo.png"), optimize=True)


if __name__ == "__main__":
    main()
