#!/usr/bin/env python3
"""Every pair of names the launcher takes for one (its path key under Wine, written by
case_pairs_test.cpp) is one name for zorvik-publish as well: a build holding both names of each
pair, each pair in a folder of its own, is refused with every pair named.
    case_fold_test.py TOOL PAIRS_FILE"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = PAIRS = None


class CaseFold(unittest.TestCase):
    def test_every_pair_the_launcher_joins_is_refused_as_twins(self):
        with open(PAIRS, encoding='utf-8') as f:
            pairs = [line.split('\t') for line in f.read().splitlines()]
        self.assertGreater(len(pairs), 500)
        work = tempfile.mkdtemp(prefix='zk-case-')
        self.addCleanup(shutil.rmtree, work)
        new = os.path.join(work, 'new')
        os.makedirs(new)
        with open(os.path.join(new, 'versionConfig.dat'), 'w') as f:
            f.write('1.0.0.0')
        for i, (a, b) in enumerate(pairs):
            os.makedirs(os.path.join(new, f'p{i}'))
            for name in (a, b):
                with open(os.path.join(new, f'p{i}', 'x' + name), 'w') as f:
                    f.write(name)
        with open(os.path.join(work, 'notes.txt'), 'w') as f:
            f.write('n\n')
        r = subprocess.run([TOOL, 'make', '--new', new, '--notes', os.path.join(work, 'notes.txt'),
                            '--base-url', 'https://cdn.example/z', '--out', os.path.join(work, 'out')],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 1, r.stdout)
        twins = set()
        for m in re.finditer(r'new build: "p(\d+)/x[^"]*" and "p(\d+)/x[^"]*" differ in case only', r.stderr):
            self.assertEqual(m.group(1), m.group(2))
            twins.add(int(m.group(1)))
        missed = [pairs[i] for i in range(len(pairs)) if i not in twins]
        self.assertEqual(missed, [], 'pairs the launcher joins but the tool does not')
        self.assertNotIn('cannot be installed', r.stderr)


if __name__ == '__main__':
    TOOL, PAIRS = os.path.abspath(sys.argv.pop(1)), sys.argv.pop(1)
    unittest.main(verbosity=2)
