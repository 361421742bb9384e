#!/usr/bin/env python3
"""Draws the pictures of orvel and writes them as XPM sources next to this script.

Usage: draw.py [preview-dir]
Needs ImageMagick's convert. The build compiles the .xpm files; it does not run this script.
Every picture is drawn in its own pixel units, rendered 8 times larger and scaled down, so edges
are smooth; then its colours are reduced so the XPM stays small.
"""
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SUPER = 8
LIGHT_GREY = (192, 192, 192)   # the button faces of the header

# Characters that may stand inside a C string as they are; no "?" so that no trigraph can form.
XPM_CHARS = ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
             "#$%&()*+,-./:;<=>@[]^_{|}~")
ONE_CHAR_LIMIT = 60   # above this many colours, two characters per pixel keep the names readable


def render(w, h, mvg, out_w=None, out_h=None, bg="none"):
    """Renders MVG commands given in w x h picture units; returns RGBA bytes of out_w x out_h."""
    out_w = out_w or w
    out_h = out_h or h
    scale = SUPER * out_w / w
    cmd = ["convert", "-size", "%dx%d" % (out_w * SUPER, out_h * SUPER), "xc:" + bg,
           "-draw", "affine %g,0,0,%g,0,0\n%s" % (scale, scale, mvg),
           "-filter", "Box", "-resize", "%dx%d!" % (out_w, out_h), "-depth", "8", "rgba:-"]
    data = subprocess.run(cmd, check=True, capture_output=True).stdout
    assert len(data) == out_w * out_h * 4
    return data


def save_png(path, w, h, rgba):
    subprocess.run(["convert", "-size", "%dx%d" % (w, h), "-depth", "8", "rgba:-", "-strip",
                    "-define", "png:exclude-chunks=date,time", path],
                   input=rgba, check=True)


def quantise(w, h, rgb, colours):
    cmd = ["convert", "-size", "%dx%d" % (w, h), "-depth", "8", "rgb:-",
           "+dither", "-colors", str(colours), "-depth", "8", "rgb:-"]
    return subprocess.run(cmd, input=rgb, check=True, capture_output=True).stdout


def to_pixels(w, h, rgba, edge, transparent, colours):
    """Blends the half-covered edge pixels with `edge` (the colour the picture is meant to stand
    on), drops the uncovered ones to None when `transparent`, and reduces the colours."""
    rgb = bytearray()
    clear = []
    for i in range(w * h):
        r, g, b, a = rgba[4 * i:4 * i + 4]
        clear.append(transparent and a < 128)
        f = a / 255.0
        rgb += bytes(round(c * f + e * (1 - f)) for c, e in zip((r, g, b), edge))
    rgb = quantise(w, h, bytes(rgb), colours)
    return [None if clear[i] else tuple(rgb[3 * i:3 * i + 3]) for i in range(w * h)]


def xpm_text(name, w, h, pixels):
    palette = sorted({p for p in pixels if p is not None})
    if None in pixels:
        palette.insert(0, None)
    cpp = 1 if len(palette) <= ONE_CHAR_LIMIT else 2
    if cpp == 1:
        keys = [" "] + list(XPM_CHARS)
    else:
        keys = ["  "] + [a + b for a in XPM_CHARS for b in XPM_CHARS]
    if None not in palette:
        keys = keys[1:]
    key = {}
    lines = ["/* XPM */", "static const char *%s[] = {" % name,
             '"%d %d %d %d",' % (w, h, len(palette), cpp)]
    for k, p in zip(keys, palette):
        key[p] = k
        lines.append('"%s c %s",' % (k, "None" if p is None else "#%02X%02X%02X" % p))
    for y in range(h):
        row = "".join(key[p] for p in pixels[y * w:(y + 1) * w])
        lines.append('"%s"%s' % (row, "," if y < h - 1 else ""))
    lines.append("};")
    return "\n".join(lines) + "\n"


def flat_rgba(w, h, pixels, under):
    out = bytearray()
    for p in pixels:
        out += bytes(under if p is None else p) + b"\xff"
    return bytes(out)


def write(name, w, h, mvg, edge=LIGHT_GREY, transparent=True, colours=48, preview=None):
    pixels = to_pixels(w, h, render(w, h, mvg), edge, transparent, colours)
    with open(os.path.join(HERE, name + ".xpm"), "w") as f:
        f.write(xpm_text(name, w, h, pixels))
    if preview:
        save_png(os.path.join(preview, name + ".png"), w, h, flat_rgba(w, h, pixels, LIGHT_GREY))
    return pixels


def shaded(x1, y1, x2, y2, stops, body):
    """Draws `body` filled with a vertical or horizontal colour gradient; its own graphic context
    keeps the gradient from leaking into later fills."""
    shaded.count += 1
    gid = "g%d" % shaded.count
    s = "".join("stop-color '%s' %g\n" % (c, o) for o, c in stops)
    return ("push defs\npush gradient '%s' linear %g,%g %g,%g\n%spop gradient\npop defs\n"
            "push graphic-context\nfill 'url(#%s)'\n%spop graphic-context\n"
            % (gid, x1, y1, x2, y2, s, gid, body))


shaded.count = 0


# --- the level bars shared by the icon and the logo -------------------------------------------

BAR_COLOURS = ["#2EC24A", "#2EC24A", "#7FD12E", "#C9D62A", "#F2B21F", "#F07A1C", "#E23B2B"]


def level_bars(x0, bottom, width, gap, heights, colours):
    out = ""
    for i, (hgt, col) in enumerate(zip(heights, colours)):
        x = x0 + i * (width + gap)
        out += "fill '%s'\nroundrectangle %g,%g %g,%g %g,%g\n" % (
            col, x, bottom - hgt, x + width, bottom, width * 0.25, width * 0.25)
    return out


def icon_mvg():
    mvg = shaded(0, 1, 0, 31, [(0, "#3A4350"), (1, "#12161C")],
                 "stroke '#05070A'\nstroke-width 1.2\nroundrectangle 1.6,1.6 30.4,30.4 6,6\n")
    mvg += level_bars(6, 26, 2.8, 1.1, [5, 8, 11, 14, 17, 20],
                      ["#2EC24A", "#2EC24A", "#9AD62A", "#F2C21F", "#F07A1C", "#E23B2B"])
    return mvg


# --- the header buttons ------------------------------------------------------------------------

def start_comm_mvg():
    """Two opposite arrows: data going both ways, not started yet."""
    def arrow(y, right, col):
        t = 2.5   # half the shaft
        if right:
            pts = [(3, y - t), (19, y - t), (19, y - 6.5), (29, y), (19, y + 6.5), (19, y + t), (3, y + t)]
        else:
            pts = [(29, y - t), (13, y - t), (13, y - 6.5), (3, y), (13, y + 6.5), (13, y + t), (29, y + t)]
        return ("fill '%s'\nstroke '#0B2F5E'\nstroke-width 1\nstroke-linejoin round\npolygon %s\n"
                % (col, " ".join("%g,%g" % p for p in pts)))
    return arrow(9, True, "#2F7FE0") + arrow(23, False, "#1B5DB0")


def info_mvg():
    mvg = shaded(0, 3, 0, 29, [(0, "#5AA2EE"), (1, "#1A56A8")],
                 "stroke '#0C3770'\nstroke-width 1.2\ncircle 16,16 16,2.6\n")
    mvg += "fill '#FFFFFF'\ncircle 16,9 16,6.8\n"
    mvg += "roundrectangle 14,12.6 18,23.8 0.8,0.8\nrectangle 12.4,22 19.6,24.2\nrectangle 12.6,12.6 15,14.4\n"
    return mvg


def exit_mvg():
    """An open door with an arrow leading out."""
    mvg = "fill '#2B2F36'\nstroke '#15181C'\nstroke-width 1\nrectangle 3.5,2.5 18.5,29.5\n"
    mvg += "fill '#10141A'\nstroke none\nrectangle 6,5 16,29\n"
    mvg += shaded(6, 0, 13, 0, [(0, "#D08A45"), (1, "#8E4F1C")],
                  "stroke '#5A2F0E'\nstroke-width 0.8\nstroke-linejoin round\n"
                  "polygon 6,5 13,8 13,31 6,29\n")
    mvg += "stroke none\nfill '#F4D35E'\ncircle 11.4,18.6 11.4,17.6\n"
    mvg += ("fill '#E0362C'\nstroke '#7A120C'\nstroke-width 1\nstroke-linejoin round\n"
            "polygon 14.5,13.6 22,13.6 22,8.5 30,16 22,23.5 22,18.4 14.5,18.4\n")
    return mvg


# --- the other buttons -------------------------------------------------------------------------

def author_mvg():
    """Two people: the orvel authors."""
    def person(cx, top, r, body_w, col, edge):
        head_y = top + r
        shoulders = head_y + r + 2.2
        return ("fill '%s'\nstroke '%s'\nstroke-width 1\ncircle %g,%g %g,%g\n"
                "path 'M %g,30 C %g,%g %g,%g %g,30 Z'\n" % (
                    col, edge, cx, head_y, cx, head_y - r,
                    cx - body_w / 2, cx - body_w / 2, shoulders - 1, cx + body_w / 2, shoulders - 1,
                    cx + body_w / 2))
    mvg = person(20.5, 3, 4.4, 17, "#8FA6BF", "#3E5062")
    mvg += person(12, 7, 5, 19, "#2F6FC0", "#123767")
    return mvg


def countdown_mvg():
    """A stopwatch with the elapsed part of its dial shaded."""
    cx, cy, r = 50, 57, 36
    mvg = ("fill '#3B3F45'\nstroke '#1A1C20'\nstroke-width 2\n"
           "roundrectangle 42,4 58,12 2,2\nrectangle 46.5,11 53.5,21\n")
    mvg += ("push graphic-context\naffine 0.7071,0.7071,-0.7071,0.7071,%g,%g\n"
            "roundrectangle -5,-%g 5,-%g 2,2\npop graphic-context\n" % (cx, cy, r + 11, r - 2))
    mvg += shaded(0, 20, 0, 95, [(0, "#6B727C"), (1, "#23272D")],
                  "stroke '#121417'\nstroke-width 2\ncircle %g,%g %g,%g\n" % (cx, cy, cx, cy - r - 3))
    mvg += shaded(0, 25, 0, 90, [(0, "#FFFFFF"), (1, "#DCE1E7")],
                  "stroke '#121417'\nstroke-width 1\ncircle %g,%g %g,%g\n" % (cx, cy, cx, cy - r + 3))
    # the remaining time, from the hand back to twelve o'clock
    mvg += ("fill '#F6B9A6'\nstroke none\npath 'M %g,%g L %g,%g A %g,%g 0 0,1 %g,%g Z'\n" % (
        cx, cy, cx, cy - r + 6, r - 6, r - 6, cx + (r - 6) * 0.866, cy - (r - 6) * 0.5))
    for i in range(12):
        a = math.radians(i * 30)
        inner = r - (12 if i % 3 == 0 else 8.5)
        outer = r - 4
        mvg += "stroke '#1A1C20'\nstroke-width %g\nstroke-linecap round\nline %g,%g %g,%g\n" % (
            3.2 if i % 3 == 0 else 2, cx + inner * math.sin(a), cy - inner * math.cos(a),
            cx + outer * math.sin(a), cy - outer * math.cos(a))
    hx, hy = cx + (r - 9) * 0.866, cy - (r - 9) * 0.5
    mvg += "stroke '#D42A1E'\nstroke-width 3.4\nstroke-linecap round\nline %g,%g %g,%g\n" % (
        cx, cy, hx, hy)
    mvg += "stroke '#8E140C'\nstroke-width 1\nfill '#D42A1E'\ncircle %g,%g %g,%g\n" % (
        cx, cy, cx, cy - 4.5)
    return mvg


def talking_mvg():
    """Green waves going out of a point: communication running."""
    mvg = "fill '#1E9E3A'\nstroke '#0E5A1E'\nstroke-width 0.8\ncircle 16,16 16,12\nstroke none\n"
    c, s = math.cos(math.radians(42)), math.sin(math.radians(42))
    for mid, col in ((8, "#178A33"), (13, "#1FA83F")):
        r1, r2 = mid - 1.5, mid + 1.5
        mvg += "fill '%s'\n" % col
        for side in (1, -1):
            sweep = 1 if side == 1 else 0
            mvg += "path 'M %g,%g A %g,%g 0 0,%d %g,%g L %g,%g A %g,%g 0 0,%d %g,%g Z'\n" % (
                16 + side * r2 * c, 16 - r2 * s, r2, r2, sweep, 16 + side * r2 * c, 16 + r2 * s,
                16 + side * r1 * c, 16 + r1 * s, r1, r1, 1 - sweep, 16 + side * r1 * c, 16 - r1 * s)
    return mvg


def stopped_mvg():
    """A red stop sign on the button face: communication stopped."""
    def octagon(rad):
        return " ".join("%g,%g" % (16 + rad * math.cos(math.radians(22.5 + 45 * i)),
                                   16 + rad * math.sin(math.radians(22.5 + 45 * i)))
                        for i in range(8))
    mvg = "fill '#7A0E08'\npolygon %s\n" % octagon(15.4)
    mvg += "fill '#FFFFFF'\npolygon %s\n" % octagon(14.3)
    mvg += shaded(0, 3, 0, 29, [(0, "#F0483C"), (1, "#B81A10")], "polygon %s\n" % octagon(12.6))
    mvg += "fill '#FFFFFF'\nroundrectangle 8,13.8 24,18.2 1,1\n"
    return mvg


# --- the logo ----------------------------------------------------------------------------------

def logo_mvg():
    mvg = level_bars(10, 42, 5, 2.4, [8, 13, 18, 23, 28, 33, 38], BAR_COLOURS)
    mvg += shaded(0, 4, 0, 44, [(0, "#FFFFFF"), (1, "#9FD8F0")],
                  "stroke none\nfont 'Liberation-Sans-Bold'\nfont-size 46\ntext 68,42 'orvel'\n")
    mvg += ("fill '#7FD12E'\nfont 'Liberation-Sans-Bold'\nfont-size 17\n"
            "text 200,24 'SOUND LEVEL'\nfill '#B8C2CC'\ntext 200,42 'METER'\n")
    return mvg


PICTURES = [
    # name, width, height, drawing, colours, transparent, edge colour
    ("orvelFrm_XPM", 32, 32, icon_mvg, 40, True, (5, 7, 10)),
    ("BtBmpStartComm_XPM", 32, 32, start_comm_mvg, 24, True, LIGHT_GREY),
    ("BtBmpInfo_XPM", 32, 32, info_mvg, 32, True, LIGHT_GREY),
    ("BtBmpExit_XPM", 32, 32, exit_mvg, 40, True, LIGHT_GREY),
    ("StBmpLogoTitolo_XPM", 368, 50, logo_mvg, 96, False, (0, 0, 0)),
    ("WxSBLogoAzienda_XPM", 368, 50, logo_mvg, 96, False, (0, 0, 0)),
    ("BtnBmpAuthor_XPM", 32, 32, author_mvg, 32, True, LIGHT_GREY),
    ("BtBmpStartCDown_XPM", 100, 100, countdown_mvg, 96, True, (18, 20, 23)),
    ("parla_xpm", 32, 32, talking_mvg, 32, True, LIGHT_GREY),
    ("fermo_xpm", 32, 32, stopped_mvg, 40, False, LIGHT_GREY),
]


def main():
    preview = sys.argv[1] if len(sys.argv) > 1 else None
    if preview:
        os.makedirs(preview, exist_ok=True)
    for name, w, h, drawing, colours, transparent, edge in PICTURES:
        write(name, w, h, drawing(), edge, transparent, colours, preview)
    save_png(os.path.join(HERE, "orvel.png"), 64, 64, render(32, 32, icon_mvg(), 64, 64))


if __name__ == "__main__":
    main()
