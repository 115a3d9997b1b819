#!/usr/bin/env python3
"""Linux side of the real-input test: starts the Windows program under Wine, waits for its
window, and plays the mouse and keyboard through xdotool phase by phase. The program checks
the results itself; its exit code is the test's result."""
import os
import subprocess
import sys
import time

exe, wine_run, work = sys.argv[1], sys.argv[2], os.environ["ZK_TEST_WORK"]
phase_file = os.path.join(work, "phase")


def xdo(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=False, capture_output=True, text=True).stdout


def wait_phase(name, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        if proc.poll() is not None:
            sys.exit("program ended early with %d" % proc.returncode)
        try:
            text = open(phase_file).read().strip()
        except OSError:
            text = ""
        if text.split(" ")[0] == name:
            return text.split(" ")[1:]
        time.sleep(0.05)
    sys.exit("timed out waiting for phase " + name)


for f in (phase_file, os.path.join(work, "input_log.txt")):
    if os.path.exists(f):
        os.remove(f)
out = open(os.path.join(work, "wine.out"), "wb")
screen_failures = []
proc = subprocess.Popen([wine_run, exe], stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
try:
    wait_phase("hover")
    wid = xdo("search", "--sync", "--onlyvisible", "--name", "^ZkInputTest$").split()[0]
    geo = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell", wid).split())
    ox, oy = int(geo["X"]), int(geo["Y"])
    xdo("mousemove", ox + 250, oy + 290)
    time.sleep(0.2)
    xdo("mousemove", ox + 482, oy + 18)

    wait_phase("click")
    # What reached the screen through WM_PAINT: the hot close glyph, the border, the picture.
    shot = os.path.join(work, "screen.png")
    subprocess.run(["import", "-window", "root", shot], check=False)
    for what, x, y, want in (("hot close glyph", 482, 18, "D63B3F"), ("border", 0, 150, "33374A"),
                             ("background picture", 250, 295, "0D1825")):
        txt = subprocess.run(["convert", shot, "-crop", "1x1+%d+%d" % (ox + x, oy + y), "txt:-"],
                             capture_output=True, text=True).stdout
        if "#" + want not in txt.upper():
            screen_failures.append("%s: want #%s, screen has %s" % (what, want, txt.strip().splitlines()[-1:]))
    xdo("click", 1)

    wait_phase("wheel")
    xdo("mousemove", ox + 200, oy + 120)
    time.sleep(0.1)
    xdo("click", 5)

    tx, ty = map(int, wait_phase("thumb"))
    xdo("mousemove", ox + tx, oy + ty)
    time.sleep(0.1)
    xdo("mousedown", 1)
    for step in range(1, 7):
        time.sleep(0.05)
        xdo("mousemove", ox + tx, oy + ty + step * 10)
    xdo("mouseup", 1)

    x0, y0, x1, y1 = map(int, wait_phase("select"))
    xdo("mousemove", ox + x0, oy + y0)
    time.sleep(0.1)
    xdo("mousedown", 1)
    for step in range(1, 6):
        time.sleep(0.05)
        xdo("mousemove", ox + x0 + (x1 - x0) * step // 5, oy + y0 + (y1 - y0) * step // 5)
    xdo("mouseup", 1)
    time.sleep(0.2)
    xdo("key", "ctrl+c")

    wait_phase("escape")
    xdo("key", "Escape")
    code = proc.wait(timeout=60)
finally:
    if proc.poll() is None:
        proc.kill()
    out.close()
    try:
        sys.stdout.write(open(os.path.join(work, "input_log.txt"), encoding="utf-8", errors="replace").read())
    except OSError:
        pass
for line in screen_failures:
    print("FAIL screen", line)
sys.exit(code or len(screen_failures))
