#!/usr/bin/env python3
"""Writes the window's icons as SVG: one drawing per role, in an active (hovered or
pressed) colour version and a muted normal version. Run from anywhere:
    python3 src/ui/tools/draw_icons.py
then render the PNGs with the zentrova_render_icons target."""

import colorsys
import os
import re

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "icons")

INK = "#24323f"  # outline colour shared by every icon

# Palette: name -> (fill, darker edge)
GREEN = ("#4caf50", "#2e7d32")
RED = ("#e53935", "#b71c1c")
BLUE = ("#1e88e5", "#1565c0")
ORANGE = ("#fb8c00", "#e65100")
YELLOW = ("#fdd835", "#f9a825")
TEAL = ("#26a69a", "#00796b")
PURPLE = ("#8e24aa", "#6a1b9a")
GREY = ("#cfd8dc", "#90a4ae")
SCREEN = ("#263238", "#102027")


def circle(c, r=6.5, cx=8, cy=8):
    return (f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{c[0]}" stroke="{c[1]}" '
            f'stroke-width="1"/>')


def stroke(d, colour="#ffffff", width=2.0, cap="round"):
    return (f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="{width}" '
            f'stroke-linecap="{cap}" stroke-linejoin="round"/>')


def shape(d, c, width=1.0):
    return f'<path d="{d}" fill="{c[0]}" stroke="{c[1]}" stroke-width="{width}" stroke-linejoin="round"/>'


def rect(x, y, w, h, c, rx=1.0):
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" fill="{c[0]}" '
            f'stroke="{c[1]}" stroke-width="1"/>')


def monitor(inner=""):
    return (rect(1.5, 2.5, 13, 9, GREY) + rect(3, 4, 10, 6, SCREEN, 0.3) + inner +
            shape("M6 12.5h4l1 2h-6z", GREY))


def tv(letter_path):
    return (rect(1.5, 3.5, 13, 10, ORANGE, 1.5) + rect(3, 5, 10, 7, SCREEN, 0.8) +
            stroke("M5.5 1.5l2.5 2l2.5-2", INK, 1.0) + stroke(letter_path, "#ffffff", 1.3))


def disc(label_colour):
    return (circle(GREY, 6.5) + f'<circle cx="8" cy="8" r="4" fill="{label_colour[0]}"/>' +
            f'<circle cx="8" cy="8" r="1.5" fill="#ffffff" stroke="{INK}" stroke-width="0.6"/>' +
            stroke("M4.2 4.8a5 5 0 0 1 3-1.8", "#ffffff", 0.8))


def film(inner):
    holes = "".join(f'<rect x="2.6" y="{y}" width="1.3" height="1.3" fill="#ffffff"/>'
                    f'<rect x="12.1" y="{y}" width="1.3" height="1.3" fill="#ffffff"/>'
                    for y in (3.2, 6.2, 9.2, 12.2))
    return rect(1.5, 1.5, 13, 13, SCREEN, 1.2) + holes + inner


def bars(count):
    out = ""
    for i in range(count):
        h = 2 + i * 1.5
        out += f'<rect x="{4.5 + i * 2.5}" y="{9.5 - h}" width="1.8" height="{h}" fill="#7ee787"/>'
    return out


ROLES = {
    # main window
    "add": circle(GREEN) + stroke("M8 4.5v7M4.5 8h7"),
    "edit": (shape("M3 13l1-3.5 7-7 2.5 2.5-7 7z", YELLOW) + shape("M11 2.5l2.5 2.5 1-1a1 1 0 0 0 0-1.4l-1.1-1.1a1 1 0 0 0-1.4 0z", RED) +
             stroke("M3 13l1-3.5 2.5 2.5z", INK, 0.8)),
    "delete": circle(RED) + stroke("M5.5 5.5l5 5M10.5 5.5l-5 5"),
    "encode": film(shape("M6 5l5 3-5 3z", RED)),
    "play_source": shape("M4 2.5l10 5.5-10 5.5z", BLUE),
    "play_target": circle(GREEN) + shape("M6.5 5l4.5 3-4.5 3z", ("#ffffff", "#ffffff")),
    "help": circle(BLUE) + stroke("M6 6.3a2 2 0 1 1 2.7 1.9c-.5.2-.7.6-.7 1.1v.5", "#ffffff", 1.6) +
            '<circle cx="8" cy="11.8" r="1" fill="#ffffff"/>',
    "maker": circle(TEAL) + stroke("M1.5 8h13M8 1.5c-3 3.5-3 9.5 0 13M8 1.5c3 3.5 3 9.5 0 13M3 4.7h10M3 11.3h10", "#ffffff", 0.8),
    "exit": (rect(2.5, 1.5, 8, 13, GREY, 0.8) + shape("M2.5 1.5l5 2v11l-5-1z", ORANGE) +
             stroke("M9.5 8h5M12.5 6l2 2-2 2", INK, 1.4)),
    # option dialog
    "ok": circle(GREEN) + stroke("M4.8 8.3l2.2 2.2 4.2-4.6"),
    "cancel": circle(RED) + stroke("M5.5 5.5l5 5M10.5 5.5l-5 5"),
    "family_mpeg1": film(stroke("M7 5.5l1.5-1v7", "#ffffff", 1.5)),
    "family_mpeg2": film(stroke("M6.3 6a1.8 1.8 0 1 1 3.2 1.2L6.3 11.5h3.5", "#ffffff", 1.4)),
    "preset_auto": (shape("M2.5 13.5l8-8 1.5 1.5-8 8z", PURPLE) +
                    shape("M11.5 1l.8 1.7 1.7.8-1.7.8-.8 1.7-.8-1.7L9 3.5l1.7-.8z", YELLOW, 0.7)),
    "preset_low_band": circle(BLUE) + stroke("M1.5 8h13M8 1.5c-3 3.5-3 9.5 0 13M8 1.5c3 3.5 3 9.5 0 13", "#ffffff", 0.8) +
                       rect(9.5, 9.5, 5, 5, YELLOW, 0.5),
    "preset_half_screen": monitor('<rect x="3" y="4" width="5" height="6" fill="#42a5f5"/>'),
    "preset_full_screen": monitor('<rect x="3" y="4" width="10" height="6" fill="#42a5f5"/>'),
    "preset_ntsc": tv("M6 10.5v-4l4 4v-4"),
    "preset_pal": tv("M6.5 10.5v-4h2a1.1 1.1 0 0 1 0 2.2h-2"),
    "preset_disc": disc(BLUE),
    "preset_high_level": monitor(bars(3)),
    "preset_high1440_level": monitor(bars(2)),
    "preset_main_level": monitor(bars(1)),
    "preset_low_level": (rect(4, 4.5, 8, 6, GREY) + rect(5, 5.5, 6, 4, SCREEN, 0.3) +
                         '<rect x="5.8" y="7" width="1.4" height="2" fill="#7ee787"/>' +
                         shape("M6.5 11h3l.8 1.5h-4.6z", GREY)),
}


def muted(colour):
    """The normal (not hovered) look: the same drawing, less saturated and a little lighter."""
    r, g, b = (int(colour[i:i + 2], 16) / 255 for i in (1, 3, 5))
    h, l, s = colorsys.rgb_to_hls(r, g, b)
    r, g, b = colorsys.hls_to_rgb(h, min(1.0, l * 0.85 + 0.12), s * 0.35)
    return "#%02x%02x%02x" % (round(r * 255), round(g * 255), round(b * 255))


def svg(body, size=16):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
            f'viewBox="0 0 16 16">{body}</svg>\n')


def app_icon():
    # A blue tile with a film frame flowing into a disc: AVI in, MPEG out.
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">'
            '<defs><linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">'
            '<stop offset="0" stop-color="#42a5f5"/><stop offset="1" stop-color="#1565c0"/>'
            '</linearGradient></defs>'
            '<rect x="2" y="2" width="44" height="44" rx="9" fill="url(#tile)" stroke="#0d47a1" stroke-width="1.5"/>'
            '<rect x="7" y="9" width="17" height="22" rx="2" fill="#263238" stroke="#102027"/>'
            + "".join(f'<rect x="9" y="{y}" width="2.5" height="2.5" fill="#fff"/>'
                      f'<rect x="19.5" y="{y}" width="2.5" height="2.5" fill="#fff"/>'
                      for y in (11.5, 16.5, 21.5, 26.5)) +
            '<path d="M13 16l5 4-5 4z" fill="#ff7043"/>'
            '<path d="M23 35c4 3 8 3 11 0" fill="none" stroke="#fff" stroke-width="2.2" stroke-linecap="round"/>'
            '<path d="M32.5 31.5l2.2 3.6-4 .8" fill="none" stroke="#fff" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>'
            '<circle cx="33" cy="20" r="10" fill="#eceff1" stroke="#90a4ae" stroke-width="1.2"/>'
            '<circle cx="33" cy="20" r="6" fill="#fb8c00"/>'
            '<circle cx="33" cy="20" r="2.2" fill="#fff" stroke="#24323f" stroke-width="0.8"/>'
            '</svg>\n')


def main():
    os.makedirs(OUT, exist_ok=True)
    for role, body in ROLES.items():
        with open(os.path.join(OUT, f"{role}_active.svg"), "w") as f:
            f.write(svg(body))
        normal = re.sub(r"#[0-9a-fA-F]{6}", lambda m: muted(m.group(0)), body)
        with open(os.path.join(OUT, f"{role}.svg"), "w") as f:
            f.write(svg(normal))
    with open(os.path.join(OUT, "app.svg"), "w") as f:
        f.write(app_icon())


if __name__ == "__main__":
    main()
