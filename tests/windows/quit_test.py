#!/usr/bin/env python3
"""Quitting during the installation, with real windows and real input: the whole launcher under
Wine installs multi.7z with its extraction slowed by the test build's hook; xdotool clicks the
update window's close button and then OK in the confirmation while items are being extracted.
The launcher must end only once the installation is the old version again, with no journal,
and without starting the client. A second round ends the process during that hidden rollback:
the next start (update server down) takes the installation back all the same.

  quit_test.py LAUNCHER_DIR WINE_RUN    (ZK_TEST_WORK and ZK_LAUNCHER_WWW set)
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from xdo import window_origin, xdo

launcher_dir, wine_run = sys.argv[1], sys.argv[2]
work = os.environ["ZK_TEST_WORK"]
www = os.environ["ZK_LAUNCHER_WWW"]
inst = os.path.join(work, "inst")
trace = os.path.join(work, "trace.txt")
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def win_path(p):
    return "Z:" + p.replace("/", "\\")


def snapshot(root):
    out = {}
    for dirpath, dirs, files in os.walk(root):
        for d in dirs:
            out[os.path.relpath(os.path.join(dirpath, d), root)] = "<dir>"
        for f in files:
            rel = os.path.relpath(os.path.join(dirpath, f), root)
            if rel in ("zk_update.archive", "client_run.txt"):
                continue  # the downloaded archive and the client's record are not the installation
            out[rel] = hashlib.sha256(open(os.path.join(dirpath, f), "rb").read()).hexdigest()
    return out


def wait_for(cond, timeout, step=0.05):
    end = time.time() + timeout
    while time.time() < end:
        value = cond()
        if value:
            return value
        time.sleep(step)
    return None


def visible_windows():
    """(x, y, w, h) of every visible X window."""
    out = []
    for wid in xdo("search", "--onlyvisible", "--name", ".*").split():
        geo = dict(l.split("=") for l in xdo("getwindowgeometry", "--shell", wid).split() if "=" in l)
        if geo:
            out.append((int(geo["X"]), int(geo["Y"]), int(geo["WIDTH"]), int(geo["HEIGHT"])))
    return out


def click(x, y):
    xdo("mousemove", x, y)
    time.sleep(0.15)
    xdo("click", 1)


def lay_old():
    shutil.rmtree(inst, ignore_errors=True)
    os.makedirs(os.path.join(inst, "data"))
    os.makedirs(os.path.join(inst, "bin"))
    for name in ("ZorvikLauncher.exe", "zk_net.dll"):
        shutil.copy(os.path.join(launcher_dir, name), inst)
    with open(os.path.join(inst, "Zorvik.exe"), "wb") as f:
        f.write(open(os.path.join(launcher_dir, "ZorvikDemoClient.exe"), "rb").read() + b"old")
    for rel, text in (("versionConfig.dat", "1.0.3.12"), ("data/readme.txt", "old data"),
                      ("data/old.txt", "only in the old version"), ("bin/x.dll", "old x"),
                      ("keep.txt", "not in the archive")):
        open(os.path.join(inst, rel), "w").write(text)
    return snapshot(inst)


manifest_dir = os.path.join(www, "update", "client", "win")
os.makedirs(manifest_dir, exist_ok=True)
manifest = os.path.join(manifest_dir, "update.json")


def offer():
    json.dump({"Code": 0, "Msg": "", "Data": {"LatestVersion": "1.0.3.13", "UpdateContent": "quit test",
                                              "DownloadUrl": "https://localhost:18443/zkwin/multi.7z"}},
              open(manifest, "w"))


def start(hook):
    if os.path.exists(trace):
        os.remove(trace)
    env = dict(os.environ, ZK_TEST_INSTALL_HOOK=hook, ZK_TEST_INSTALL_TRACE=win_path(trace))
    out = open(os.path.join(work, "wine.out"), "ab")
    proc = subprocess.Popen([wine_run, os.path.join(inst, "ZorvikLauncher.exe")], cwd=inst, env=env,
                            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    out.close()
    return proc


def finish(proc, timeout):
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        return None


def quit_during_extraction(hook):
    """Starts an update, confirms leaving once items are being extracted; the exit code."""
    offer()
    proc = start(hook)
    try:
        def extracting():
            try:
                return "extract 1" in open(trace).read()
            except OSError:
                return False
        check(wait_for(extracting, 90) is not None, "the extraction began")
        ox, oy = window_origin("^Quellar Upgrade Version$")
        click(ox + 482, oy + 18)  # the close button
        box = wait_for(lambda: [w for w in visible_windows() if w[2:] == (370, 208)], 15)
        check(box is not None, "the close button asks for confirmation")
        if box:
            bx, by = box[0][:2]
            click(bx + 110, by + 162)  # OK
            gone = wait_for(lambda: not [w for w in visible_windows() if w[2:] == (500, 310)]
                            or proc.poll() is not None, 5)
            check(gone is not None, "the window hides at once")
        return finish(proc, 60)
    finally:
        if proc.poll() is None:
            proc.kill()
        os.remove(manifest)


def traced():
    return open(trace).read().split("\n") if os.path.exists(trace) else []


# Round 1: the rollback runs through.
before = lay_old()
rc = quit_during_extraction("sleep:extract:400")
check(rc == 0, "the launcher ended by itself (exit code %s)" % rc)
steps = traced()
extracted = sum(1 for s in steps if s.startswith("extract "))
print("items extracted before the stop: %d" % extracted)
check(0 < extracted < 10, "the installation stopped between items")
check("version 1" not in steps, "the version file was never put in place")
check(snapshot(inst) == before, "the installation is the old version again")
check(not os.path.exists(os.path.join(inst, "zk_update.journal")), "no journal is left")
check(not os.path.exists(os.path.join(inst, "client_run.txt")), "the client was not started")

# Round 2: the process ends at the second step of the hidden rollback (a player who switches
# off right after leaving). The next start, with the update server down, takes it back.
before = lay_old()
rc = quit_during_extraction("sleep:extract:400,kill:undo:2")
check(rc == 9, "the launcher was ended during its rollback (exit code %s)" % rc)
check("undo 2" in traced(), "the rollback had begun")
check(os.path.exists(os.path.join(inst, "zk_update.journal")), "the journal stays for the next start")
proc = start("")
try:
    box = wait_for(lambda: [w for w in visible_windows() if w[2:] == (370, 208)], 60)
    check(box is not None, "the next start, server down, shows its error box")
    if box:
        click(box[0][0] + 185, box[0][1] + 162)  # OK, the only button
    rc = finish(proc, 30)
finally:
    if proc.poll() is None:
        proc.kill()
check(rc == 0, "the next start ended by itself (exit code %s)" % rc)
check(snapshot(inst) == before, "the installation is the old version again after the next start")
check(not os.path.exists(os.path.join(inst, "zk_update.journal")), "no journal is left after the next start")
check(not os.path.exists(os.path.join(inst, "client_run.txt")), "the client was not started")
sys.exit(len(failures))
