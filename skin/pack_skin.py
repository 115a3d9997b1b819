#!/usr/bin/env python3
"""Packs the skin into a zip (deflate, "/" paths, an "img/" folder entry) and writes the
resource script that embeds it. Usage: pack_skin.py <skin folder> <zip out> <rc out>"""
import os
import sys
import zipfile

FILES = ["MainWindow.xml", "MessageBox.xml"]
IMAGES = ["pic_bg.png", "icon_logo1.png", "icon_close.png", "icon_vscrollbar.png", "buttonA.png", "buttonB.png"]
STAMP = (2024, 1, 1, 0, 0, 0)  # fixed, so the package is the same on every build


def main():
    skin, zip_out, rc_out = sys.argv[1:4]
    tmp = zip_out + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for name in FILES:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(skin, name), "rb") as f:
                z.writestr(info, f.read())
        folder = zipfile.ZipInfo("img/", STAMP)
        folder.external_attr = 0o40755 << 16 | 0x10
        z.writestr(folder, b"")
        for name in IMAGES:
            info = zipfile.ZipInfo("img/" + name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(skin, "img", name), "rb") as f:
                z.writestr(info, f.read())
    os.replace(tmp, zip_out)
    path = os.path.abspath(zip_out).replace("\\", "/")
    with open(rc_out, "w") as f:
        # 2052: Chinese (Simplified, PRC)
        f.write("LANGUAGE 0x04, 0x02\n101 ZIPRES \"%s\"\n" % path)


if __name__ == "__main__":
    main()
