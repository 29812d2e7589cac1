#!/usr/bin/env python3
"""Draws the colour host images of Halvexo as SVG files (128 x 128 units).

Run from the repository root: python3 resources/hostimages/draw_host_images.py
It rewrites resources/hostimages/CoreTypes, resources/hostimages/MobileDevices, the extra
images and the status images of resources/images. The drawings are kept simple and bold so
that they still read at 16 pixels, with a dark outline so that they stand out on light and
dark backgrounds alike.
"""

import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
CORE = os.path.join(ROOT, "hostimages", "CoreTypes")
MOBILE = os.path.join(ROOT, "hostimages", "MobileDevices")
IMAGES = os.path.join(ROOT, "images")

OUTLINE = "#3b4048"


class Svg:
    def __init__(self):
        self.defs = []
        self.body = []
        self.ids = 0

    def gradient(self, stops, x1=0, y1=0, x2=0, y2=1):
        self.ids += 1
        gid = "g%d" % self.ids
        s = "".join('<stop offset="%s" stop-color="%s"/>' % (o, c) for o, c in stops)
        self.defs.append('<linearGradient id="%s" x1="%s" y1="%s" x2="%s" y2="%s">%s</linearGradient>'
                         % (gid, x1, y1, x2, y2, s))
        return "url(#%s)" % gid

    def radial(self, stops, cx=0.35, cy=0.3, r=0.75):
        self.ids += 1
        gid = "g%d" % self.ids
        s = "".join('<stop offset="%s" stop-color="%s"/>' % (o, c) for o, c in stops)
        self.defs.append('<radialGradient id="%s" cx="%s" cy="%s" r="%s">%s</radialGradient>' % (gid, cx, cy, r, s))
        return "url(#%s)" % gid

    def add(self, element):
        self.body.append(element)

    def rect(self, x, y, w, h, r=0, fill="none", stroke=OUTLINE, sw=3, extra=""):
        self.add('<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s" stroke="%s" stroke-width="%g"%s/>'
                 % (x, y, w, h, r, fill, stroke, sw, extra))

    def circle(self, cx, cy, r, fill="none", stroke=OUTLINE, sw=3, extra=""):
        self.add('<circle cx="%g" cy="%g" r="%g" fill="%s" stroke="%s" stroke-width="%g"%s/>'
                 % (cx, cy, r, fill, stroke, sw, extra))

    def ellipse(self, cx, cy, rx, ry, fill="none", stroke=OUTLINE, sw=3, extra=""):
        self.add('<ellipse cx="%g" cy="%g" rx="%g" ry="%g" fill="%s" stroke="%s" stroke-width="%g"%s/>'
                 % (cx, cy, rx, ry, fill, stroke, sw, extra))

    def path(self, d, fill="none", stroke=OUTLINE, sw=3, extra=""):
        self.add('<path d="%s" fill="%s" stroke="%s" stroke-width="%g" stroke-linejoin="round"'
                 ' stroke-linecap="round"%s/>' % (d, fill, stroke, sw, extra))

    def text(self):
        return ('<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">\n'
                '<defs>%s</defs>\n%s\n</svg>\n' % ("".join(self.defs), "\n".join(self.body)))


def aluminium(svg):
    return svg.gradient([(0, "#f4f5f7"), (0.55, "#d5d9df"), (1, "#aab1bb")])


def dark_metal(svg):
    return svg.gradient([(0, "#5b616b"), (0.5, "#34383f"), (1, "#1c1f24")])


def white_plastic(svg):
    return svg.gradient([(0, "#ffffff"), (0.7, "#eef0f3"), (1, "#cfd4db")])


def screen(svg, x, y, w, h, r=2, colours=("#1e4e8c", "#3d8bd9", "#7cc6f2")):
    fill = svg.gradient([(0, colours[0]), (0.6, colours[1]), (1, colours[2])], 0, 0, 1, 1)
    svg.rect(x, y, w, h, r, fill, "#13243a", 2)
    # a soft diagonal gleam
    svg.path("M%g %g L%g %g L%g %g L%g %g Z" % (x + 2, y + h - 2, x + w * 0.55, y + 2, x + w * 0.8, y + 2, x + w * 0.25,
                                                y + h - 2), "#ffffff", "none", 0, ' opacity="0.12"')


def monitor(svg, x, y, w, h, body, chin=0, stand="arm"):
    cx = x + w / 2
    if stand == "arm":
        svg.path("M%g %g L%g %g L%g %g L%g %g Z" % (cx - 9, y + h - 2, cx + 9, y + h - 2, cx + 12, 116, cx - 12, 116),
                 aluminium(svg), OUTLINE, 3)
        svg.rect(cx - 24, 112, 48, 7, 3, aluminium(svg), OUTLINE, 3)
    elif stand == "foot":
        svg.path("M%g %g L%g %g L%g %g L%g %g Z" % (cx - 7, y + h - 2, cx + 7, y + h - 2, cx + 10, 114, cx - 10, 114),
                 "#9aa1ab", OUTLINE, 3)
        svg.rect(cx - 28, 112, 56, 8, 4, aluminium(svg), OUTLINE, 3)
    svg.rect(x, y, w, h, 7, body, OUTLINE, 3)
    border = 6
    screen(svg, x + border, y + border, w - 2 * border, h - 2 * border - chin)
    if chin:
        svg.circle(cx, y + h - chin / 2 - 3, 2.5, "#8d949e", "none", 0)


def imac(svg, colour=None, chin=14):
    body = aluminium(svg) if colour is None else svg.gradient([(0, colour[0]), (1, colour[1])])
    monitor(svg, 10, 14, 108, 82, body, chin=chin)


def laptop(svg, lid, base, dark_keyboard=True, thin=False):
    # lid with screen
    svg.rect(22, 22, 84, 62, 6, lid, OUTLINE, 3)
    screen(svg, 28, 28, 72, 50)
    # base seen from the front
    h = 9 if thin else 12
    svg.path("M8 %g L120 %g L116 %g Q115 %g 112 %g L16 %g Q13 %g 12 %g Z"
             % (86, 86, 86 + h, 88 + h, 88 + h, 88 + h, 88 + h, 86 + h), base, OUTLINE, 3)
    svg.path("M52 86 Q52 90 56 90 L72 90 Q76 90 76 86", "none", "#7c838d", 2)


def mini_box(svg, body, height=26, slot=True, top=56):
    svg.ellipse(64, top + height + 12, 52, 6, "#000000", "none", 0, ' opacity="0.18"')
    svg.rect(10, top, 108, height + 8, 10, body, OUTLINE, 3)
    svg.path("M14 %g L114 %g" % (top + 8, top + 8), "none", "#ffffff", 2, ' opacity="0.7"')
    if slot:
        svg.path("M40 %g L88 %g" % (top + height - 2, top + height - 2), "none", "#5f6670", 3)
    svg.circle(104, top + height - 2, 2.5, "#7fe07f", "#2f6b2f", 1)


def tower(svg, body, grille=True):
    svg.rect(30, 8, 68, 112, 8, body, OUTLINE, 3)
    # handles
    svg.rect(36, 4, 56, 10, 4, body, OUTLINE, 3)
    svg.rect(36, 114, 56, 10, 4, body, OUTLINE, 3)
    if grille:
        for row in range(8):
            for col in range(5):
                svg.circle(44 + col * 10, 26 + row * 11, 3, "#4a5059", "none", 0)
    svg.rect(40, 106, 48, 5, 2, "#5a616b", "none", 0)


def cylinder(svg):
    body = svg.gradient([(0, "#1a1c20"), (0.35, "#5d636d"), (0.55, "#2a2d33"), (1, "#0f1114")], 0, 0, 1, 0)
    svg.path("M28 22 L28 112 A36 10 0 0 0 100 112 L100 22", body, OUTLINE, 3)
    svg.ellipse(64, 22, 36, 10, svg.radial([(0, "#3a3f47"), (1, "#0b0c0e")], 0.5, 0.5, 0.6), OUTLINE, 3)
    svg.ellipse(64, 22, 20, 5, "#000000", "#5d636d", 1.5)
    for i in range(5):
        svg.path("M%g 95 L%g 104" % (50 + i * 7, 50 + i * 7), "none", "#8d949e", 2)


def server_rack(svg, body, units=3):
    top = 64 - units * 15
    for u in range(units):
        y = top + u * 30
        svg.rect(8, y, 112, 26, 4, body, OUTLINE, 3)
        for b in range(4):
            svg.rect(16 + b * 20, y + 7, 16, 12, 2, "#c9ced6", "#6f7680", 1.5)
            svg.circle(29 + b * 20, y + 13, 1.6, "#62c462", "none", 0)
        svg.circle(106, y + 13, 3, "#3d8bd9", "#1e4e8c", 1)


def phone(svg, body, x=36, y=8, w=56, h=112, r=12, notch=True, button=False):
    svg.rect(x, y, w, h, r, body, OUTLINE, 3)
    screen(svg, x + 5, y + (12 if button else 6), w - 10, h - (26 if button else 12), r / 2.5)
    if notch:
        svg.rect(x + w / 2 - 10, y + 6, 20, 5, 2.5, "#111316", "none", 0)
    if button:
        svg.circle(x + w / 2, y + h - 7, 4, "none", "#6f7680", 2)


def watch(svg):
    strap = svg.gradient([(0, "#ff8a65"), (1, "#d84315")])
    svg.path("M46 4 L82 4 L80 30 L48 30 Z", strap, OUTLINE, 3)
    svg.path("M48 98 L80 98 L82 124 L46 124 Z", strap, OUTLINE, 3)
    svg.rect(34, 24, 60, 80, 16, dark_metal(svg), OUTLINE, 3)
    screen(svg, 40, 30, 48, 68, 10, ("#0b1a2c", "#16314f", "#234b73"))
    svg.path("M64 64 L64 46 M64 64 L76 70", "none", "#ffffff", 3)
    svg.rect(93, 50, 5, 14, 2, "#8d949e", OUTLINE, 1.5)


def tv_box(svg):
    svg.ellipse(64, 96, 52, 7, "#000000", "none", 0, ' opacity="0.2"')
    svg.rect(18, 46, 92, 44, 14, dark_metal(svg), OUTLINE, 3)
    svg.path("M26 54 Q64 48 102 54", "none", "#ffffff", 2, ' opacity="0.35"')
    svg.add('<text x="64" y="77" font-family="DejaVu Sans, sans-serif" font-weight="bold" font-size="20" '
            'fill="#d5d9df" text-anchor="middle">tv</text>')


def speaker(svg):
    mesh = svg.gradient([(0, "#eceef1"), (1, "#b9bec6")], 0, 0, 1, 0)
    svg.path("M26 28 Q26 18 64 18 Q102 18 102 28 L102 106 Q102 118 64 118 Q26 118 26 106 Z", mesh, OUTLINE, 3)
    svg.ellipse(64, 24, 34, 7, "#f8f9fa", OUTLINE, 2)
    svg.ellipse(64, 24, 14, 3.5, svg.radial([(0, "#a56eff"), (0.6, "#ff6ec7"), (1, "#4f8cff")], 0.5, 0.5, 0.6),
                "none", 0)
    for row in range(7):
        for col in range(6):
            svg.circle(39 + col * 10 + (5 if row % 2 else 0), 42 + row * 10, 1.8, "#8d949e", "none", 0)


def studio(svg):
    svg.ellipse(64, 108, 52, 6, "#000000", "none", 0, ' opacity="0.18"')
    svg.rect(14, 44, 100, 60, 12, aluminium(svg), OUTLINE, 3)
    svg.path("M18 54 L110 54", "none", "#ffffff", 2, ' opacity="0.7"')
    for i in range(2):
        svg.rect(28 + i * 12, 80, 6, 10, 2, "#4a5059", "none", 0)
    svg.rect(58, 83, 22, 5, 2, "#4a5059", "none", 0)
    svg.circle(100, 86, 3, "#7fe07f", "#2f6b2f", 1)


def base_station(svg, tall, disk=False):
    body = white_plastic(svg)
    if tall:
        svg.ellipse(64, 118, 34, 5, "#000000", "none", 0, ' opacity="0.18"')
        svg.rect(32, 8, 64, 108, 10, body, OUTLINE, 3)
        svg.circle(64, 104, 3, "#62c462", "#2f6b2f", 1)
        if disk:
            svg.rect(42, 30, 44, 28, 5, "#cfd4db", "#6f7680", 2)
            svg.circle(64, 44, 8, "none", "#6f7680", 2)
        else:
            for i in range(3):
                svg.path("M%g 46 A%g %g 0 0 1 %g 46" % (64 - 8 - i * 9, 8 + i * 9, 8 + i * 9, 64 + 8 + i * 9),
                         "none", "#3d8bd9", 4)
            svg.circle(64, 50, 4, "#3d8bd9", "none", 0)
    else:
        svg.rect(30, 26, 68, 68, 14, body, OUTLINE, 3)
        svg.path("M52 94 L52 110 M76 94 L76 110", "none", OUTLINE, 6)
        for i in range(3):
            svg.path("M%g 62 A%g %g 0 0 1 %g 62" % (64 - 6 - i * 8, 6 + i * 8, 6 + i * 8, 64 + 6 + i * 8),
                     "none", "#3d8bd9", 4)
        svg.circle(64, 66, 3.5, "#3d8bd9", "none", 0)


def globe(svg):
    svg.circle(64, 64, 54, svg.radial([(0, "#9fe1ff"), (0.55, "#3d8bd9"), (1, "#1e4e8c")]), "#173a66", 3)
    for d in ("M64 10 Q30 64 64 118", "M64 10 Q98 64 64 118", "M64 10 L64 118", "M10 64 L118 64",
              "M18 38 Q64 48 110 38", "M18 90 Q64 80 110 90"):
        svg.path(d, "none", "#ffffff", 2.5, ' opacity="0.75"')
    svg.path("M64 10 A54 54 0 0 0 40 16", "none", "#ffffff", 3, ' opacity="0.5"')


def generic_pc(svg):
    monitor(svg, 8, 12, 112, 80, svg.gradient([(0, "#5b616b"), (1, "#2b2f35")]), stand="foot")


def hard_disk(svg, emblem):
    svg.rect(12, 40, 104, 56, 10, aluminium(svg), OUTLINE, 3)
    svg.path("M16 76 L112 76", "none", "#8d949e", 2)
    svg.circle(100, 86, 3, "#62c462", "#2f6b2f", 1)
    if emblem == "clock":
        svg.circle(86, 40, 26, svg.radial([(0, "#8df08d"), (1, "#2f8f3a")]), "#1f5f27", 3)
        svg.path("M86 24 L86 40 L98 46", "none", "#ffffff", 4)
        svg.path("M66 30 A22 22 0 0 1 78 18", "none", "#ffffff", 3, ' opacity="0.6"')


def file_server(svg):
    tower(svg, aluminium(svg), grille=False)
    for i in range(4):
        svg.rect(40, 24 + i * 14, 48, 9, 2, "#c9ced6", "#6f7680", 1.5)
    folder = svg.gradient([(0, "#7cc6f2"), (1, "#2b6cb0")])
    svg.path("M58 82 L72 82 L78 88 L112 88 L112 120 L58 120 Z", folder, "#173a66", 3)


def status_dot(svg, stops, ring):
    svg.circle(64, 64, 50, svg.radial(stops, 0.4, 0.32, 0.8), ring, 6)
    svg.ellipse(60, 40, 28, 16, "#ffffff", "none", 0, ' opacity="0.45"')


def write(folder, key, svg):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, key + ".svg"), "w") as f:
        f.write(svg.text())


def drawing(fn, *args, **kwargs):
    svg = Svg()
    fn(svg, *args, **kwargs)
    return svg


def main():
    alu = lambda s: aluminium(s)
    core = {
        "GenericNetworkIcon": drawing(globe),
        "public.generic-pc": drawing(generic_pc),
        "GenericTimeMachineDiskIcon": drawing(hard_disk, "clock"),
        "GenericFileServerIcon": drawing(file_server),
        "com.apple.imac": drawing(imac, ("#ffffff", "#cfd4db"), 18),
        "com.apple.imac-unibody-27": drawing(imac),
        "com.apple.macbook": drawing(lambda s: laptop(s, white_plastic(s), white_plastic(s))),
        "com.apple.macbookair": drawing(lambda s: laptop(s, alu(s), alu(s), thin=True)),
        "com.apple.macbookpro-15": drawing(lambda s: laptop(s, alu(s), alu(s))),
        "com.apple.macbookpro-15-unibody": drawing(lambda s: laptop(s, alu(s), alu(s))),
        "com.apple.macbookpro-15-retina-display": drawing(lambda s: laptop(s, dark_metal(s), alu(s))),
        "com.apple.macmini": drawing(lambda s: mini_box(s, white_plastic(s), 34, True, 50)),
        "com.apple.macmini-unibody": drawing(lambda s: mini_box(s, alu(s))),
        "com.apple.macmini-unibody-no-optical": drawing(lambda s: mini_box(s, alu(s), slot=False)),
        "com.apple.macpro": drawing(lambda s: tower(s, alu(s))),
        "com.apple.macpro-cylinder": drawing(cylinder),
        "com.apple.xserve": drawing(lambda s: server_rack(s, alu(s))),
    }
    mobile = {
        "com.apple.iphone": drawing(lambda s: phone(s, dark_metal(s))),
        "com.apple.ipad": drawing(lambda s: phone(s, dark_metal(s), 16, 10, 96, 108, 10, notch=False)),
        "com.apple.ipod-touch": drawing(lambda s: phone(s, alu(s), 40, 10, 48, 108, 10, notch=False, button=True)),
    }
    extra = {
        "com.apple.airport-express": drawing(base_station, False),
        "com.apple.airport-extreme-tower": drawing(base_station, True),
        "com.apple.timecapsule": drawing(base_station, True, True),
        "com.apple.apple-tv-4": drawing(tv_box),
        "com.apple.watch-series4-1": drawing(watch),
        "com.apple.homepod": drawing(speaker),
        "com.apple.macstudio": drawing(studio),
        "com.apple.imac-2021": drawing(imac, ("#9fd3ff", "#3d8bd9")),
        "com.apple.ipad": mobile["com.apple.ipad"],
        "com.apple.iphone": mobile["com.apple.iphone"],
        "com.apple.ipod-touch": mobile["com.apple.ipod-touch"],
    }
    for key, svg in core.items():
        write(CORE, key, svg)
    for key, svg in mobile.items():
        write(MOBILE, key, svg)
    for key, svg in extra.items():
        write(IMAGES, key, svg)

    # The status images drawn for desktops whose theme has none: glossy dots.
    dots = {
        "NSStatusAvailable": ([(0, "#b8f5a6"), (0.6, "#3fbf3f"), (1, "#1f7a1f")], "#1b5e20"),
        "NSStatusPartiallyAvailable": ([(0, "#fff3a0"), (0.6, "#f5c211"), (1, "#b58900")], "#8a6400"),
        "NSStatusUnavailable": ([(0, "#ffb3a8"), (0.6, "#e53935"), (1, "#9b1c1c")], "#7f1414"),
        "NSStatusNone": ([(0, "#f2f3f5"), (0.6, "#b9bec6"), (1, "#7c838d")], "#5f6670"),
    }
    for key, (stops, ring) in dots.items():
        write(IMAGES, key, drawing(status_dot, stops, ring))
    invisible = Svg()
    invisible.circle(64, 64, 46, "none", "#7c838d", 12)
    write(IMAGES, "NSStatusInvisible", invisible)

    # Flat shapes: each state has its own shape as well as its own colour.
    flat = {
        "NSStatusAvailableFlat": '<circle cx="64" cy="64" r="52" fill="#2ea043" stroke="#1a6b2b" stroke-width="6"/>',
        "NSStatusPartiallyAvailableFlat":
            '<path d="M64 8 L120 64 L64 120 L8 64 Z" fill="#e5a50a" stroke="#9a6b00" stroke-width="6"'
            ' stroke-linejoin="round"/>',
        "NSStatusUnavailableFlat":
            '<path d="M64 10 L122 114 L6 114 Z" fill="#e01b24" stroke="#8f1016" stroke-width="6"'
            ' stroke-linejoin="round"/>',
        "NSStatusNoneFlat": '<rect x="12" y="12" width="104" height="104" rx="10" fill="#9aa1ab" stroke="#5f6670"'
                            ' stroke-width="6"/>',
    }
    for key, body in flat.items():
        svg = Svg()
        svg.add(body)
        write(IMAGES, key, svg)


if __name__ == "__main__":
    main()
