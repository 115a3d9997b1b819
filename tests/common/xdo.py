"""What the Linux-side real-input drivers share: the Windows program under Wine, the phase file
through which it says what it waits for, and xdotool.

  driver.py EXE WINE_RUN   with ZK_TEST_WORK set to the test's work folder
"""
import os
import subprocess
import sys
import time


def xdo(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=False, capture_output=True, text=True).stdout


def window_origin(title_regex):
    """Screen position of the first visible window whose title matches, waiting for it."""
    wid = xdo("search", "--sync", "--onlyvisible", "--name", title_regex).split()[0]
    geo = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell", wid).split())
    return int(geo["X"]), int(geo["Y"])


class WineApp:
    """The program named on the command line, started under Wine from a clean work folder.
    Leaving the with-block kills it if it still runs and echoes its check log."""

    def __init__(self):
        exe, wine_run = sys.argv[1], sys.argv[2]
        self.work = os.environ["ZK_TEST_WORK"]
        self.phase_file = os.path.join(self.work, "phase")
        self.log_file = os.path.join(self.work, "input_log.txt")
        # Files left by an earlier run would pass for this one's.
        for f in (self.phase_file, self.log_file):
            if os.path.exists(f):
                os.remove(f)
        self.out = open(os.path.join(self.work, "wine.out"), "wb")
        self.proc = subprocess.Popen([wine_run, exe], stdin=subprocess.DEVNULL, stdout=self.out,
                                     stderr=subprocess.STDOUT)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
        self.out.close()
        try:
            sys.stdout.write(open(self.log_file, encoding="utf-8", errors="replace").read())
        except OSError:
            pass
        return False

    def wait_phase(self, name, timeout=60):
        """Waits until the program announces phase name; returns the numbers that follow it."""
        end = time.time() + timeout
        while time.time() < end:
            if self.proc.poll() is not None:
                sys.exit("program ended early with %d" % self.proc.returncode)
            try:
                words = open(self.phase_file).read().split()
            except OSError:
                words = []
            if words and words[0] == name:
                return [int(w) for w in words[1:]]
            time.sleep(0.05)
        sys.exit("timed out waiting for phase " + name)

    def wait(self, timeout=60):
        return self.proc.wait(timeout=timeout)
