#!/usr/bin/env python3
"""Linux side of the real-input test: starts the Windows program under Wine, waits for its
window, and plays the mouse and keyboard through xdotool phase by phase. The program checks
the results itself; its exit code is the test's result."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from xdo import WineApp, window_origin, xdo

screen_failures = []
with WineApp() as app:
    app.wait_phase("hover")
    ox, oy = window_origin("^ZkInputTest$")
    xdo("mousemove", ox + 250, oy + 290)
    time.sleep(0.2)
    xdo("mousemove", ox + 482, oy + 18)

    app.wait_phase("click")
    # What reached the screen through WM_PAINT: the hot close glyph, the border, the picture.
    shot = os.path.join(app.work, "screen.png")
    subprocess.run(["import", "-window", "root", shot], check=False)
    for what, x, y, want in (("hot close glyph", 482, 18, "D63B3F"), ("border", 0, 150, "33374A"),
                             ("background picture", 250, 295, "0D1825")):
        txt = subprocess.run(["convert", shot, "-crop", "1x1+%d+%d" % (ox + x, oy + y), "txt:-"],
                             capture_output=True, text=True).stdout
        if "#" + want not in txt.upper():
            screen_failures.append("%s: want #%s, screen has %s" % (what, want, txt.strip().splitlines()[-1:]))
    xdo("click", 1)

    app.wait_phase("wheel")
    xdo("mousemove", ox + 200, oy + 120)
    time.sleep(0.1)
    xdo("click", 5)

    tx, ty = app.wait_phase("thumb")
    xdo("mousemove", ox + tx, oy + ty)
    time.sleep(0.1)
    xdo("mousedown", 1)
    for step in range(1, 7):
        time.sleep(0.05)
        xdo("mousemove", ox + tx, oy + ty + step * 10)
    xdo("mouseup", 1)

    x0, y0, x1, y1 = app.wait_phase("select")
    xdo("mousemove", ox + x0, oy + y0)
    time.sleep(0.1)
    xdo("mousedown", 1)
    for step in range(1, 6):
        time.sleep(0.05)
        xdo("mousemove", ox + x0 + (x1 - x0) * step // 5, oy + y0 + (y1 - y0) * step // 5)
    xdo("mouseup", 1)
    time.sleep(0.2)
    xdo("key", "ctrl+c")

    app.wait_phase("escape")
    xdo("key", "Escape")
    code = app.wait()
for line in screen_failures:
    print("FAIL screen", line)
sys.exit(code or len(screen_failures))
