#!/usr/bin/env python3
"""Linux side of the update window's real-input test: starts the Windows program under Wine
and plays xdotool phase by phase; the program checks the results and exits with the number of
failed checks."""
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
            words = open(phase_file).read().split()
        except OSError:
            words = []
        if words and words[0] == name:
            return [int(w) for w in words[1:]]
        time.sleep(0.05)
    sys.exit("timed out waiting for phase " + name)


def click_at(x, y):
    xdo("mousemove", x, y)
    time.sleep(0.15)
    xdo("click", 1)


for f in (phase_file, os.path.join(work, "input_log.txt")):
    if os.path.exists(f):
        os.remove(f)
out = open(os.path.join(work, "wine.out"), "wb")
proc = subprocess.Popen([wine_run, exe], stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
try:
    wait_phase("drag")
    wid = xdo("search", "--sync", "--onlyvisible", "--name", "^Quellar Upgrade Version$").split()[0]
    geo = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell", wid).split())
    ox, oy = int(geo["X"]), int(geo["Y"])
    xdo("mousemove", ox + 150, oy + 18)
    time.sleep(0.15)
    xdo("mousedown", 1)
    for step in range(1, 11):
        time.sleep(0.05)
        xdo("mousemove", ox + 150 + step * 6, oy + 18 + step * 4)
    time.sleep(0.1)
    xdo("mouseup", 1)
    ox, oy = ox + 60, oy + 40

    wait_phase("dblclick")
    xdo("mousemove", ox + 200, oy + 18)
    time.sleep(0.15)
    xdo("click", "--repeat", 2, "--delay", 80, 1)

    wait_phase("keys")
    xdo("mousemove", ox + 250, oy + 150)
    xdo("click", 1)
    time.sleep(0.2)
    xdo("key", "Escape")
    time.sleep(0.3)
    xdo("key", "alt+F4")

    wait_phase("close")
    click_at(ox + 482, oy + 18)
    x, y = wait_phase("cancel")
    click_at(x, y)
    wait_phase("close2")
    click_at(ox + 482, oy + 18)
    x, y = wait_phase("ok")
    click_at(x, y)
    rc = proc.wait(timeout=60)
finally:
    if proc.poll() is None:
        proc.kill()
try:
    sys.stdout.write(open(os.path.join(work, "input_log.txt"), encoding="utf-8").read())
except OSError:
    pass
sys.exit(rc)
