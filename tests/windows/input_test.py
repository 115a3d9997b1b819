#!/usr/bin/env python3
"""Linux side of the update window's real-input test: starts the Windows program under Wine
and plays xdotool phase by phase; the program checks the results and exits with the number of
failed checks."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from xdo import WineApp, window_origin, xdo


def click_at(x, y):
    xdo("mousemove", x, y)
    time.sleep(0.15)
    xdo("click", 1)


with WineApp() as app:
    for f in ("thumb_released", "thumb_done"):
        if os.path.exists(os.path.join(app.work, f)):
            os.remove(os.path.join(app.work, f))
    app.wait_phase("drag")
    ox, oy = window_origin("^Quellar Upgrade Version$")
    xdo("mousemove", ox + 150, oy + 18)
    time.sleep(0.15)
    xdo("mousedown", 1)
    for step in range(1, 11):
        time.sleep(0.05)
        xdo("mousemove", ox + 150 + step * 6, oy + 18 + step * 4)
    time.sleep(0.1)
    xdo("mouseup", 1)
    ox, oy = ox + 60, oy + 40

    app.wait_phase("dblclick")
    xdo("mousemove", ox + 200, oy + 18)
    time.sleep(0.15)
    xdo("click", "--repeat", 2, "--delay", 80, 1)

    app.wait_phase("keys")
    xdo("mousemove", ox + 250, oy + 150)
    xdo("click", 1)
    time.sleep(0.2)
    xdo("key", "Escape")
    time.sleep(0.3)
    xdo("key", "alt+F4")

    # Drag the release notes' thumb while the program floods the window with progress reports:
    # 30 px down along the bar, a pause, then 30 px further down while drifting off the bar to
    # the left (a captured drag follows the pointer anywhere), then release.
    tx, ty = app.wait_phase("thumb")
    xdo("mousemove", tx, ty)
    time.sleep(0.15)
    xdo("mousedown", 1)
    for step in range(1, 6):
        time.sleep(0.05)
        xdo("mousemove", tx, ty + step * 6)
    time.sleep(0.6)
    for step in range(1, 6):
        time.sleep(0.05)
        xdo("mousemove", tx - step * 30, ty + 30 + step * 6)
    time.sleep(0.3)
    xdo("mouseup", 1)
    time.sleep(0.3)
    open(os.path.join(app.work, "thumb_released"), "w").close()
    # Back over the bar with no button held: nothing may scroll.
    time.sleep(0.3)
    for dy in (10, 40, -20, 70):
        xdo("mousemove", tx, ty + dy)
        time.sleep(0.1)
    time.sleep(0.3)
    open(os.path.join(app.work, "thumb_done"), "w").close()

    app.wait_phase("close")
    click_at(ox + 482, oy + 18)
    x, y = app.wait_phase("cancel")
    click_at(x, y)
    app.wait_phase("close2")
    click_at(ox + 482, oy + 18)
    x, y = app.wait_phase("ok")
    click_at(x, y)
    rc = app.wait()
sys.exit(rc)
