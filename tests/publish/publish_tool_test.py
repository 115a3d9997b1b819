#!/usr/bin/env python3
"""zorvik-publish against real peers: 7-Zip's 7zz lists and extracts what it packed, the openssl
CLI checks its signatures and keys, hashlib its digests.
    publish_tool_test.py TOOL"""
import base64
import calendar
import hashlib
import json
import lzma
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = None


def run(*args, cwd=None):
    return subprocess.run([TOOL, *args], cwd=cwd, capture_output=True, text=True)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data.encode() if isinstance(data, str) else data)


def read(path, mode='rb'):
    with open(path, mode) as f:
        return f.read()


def tree(root):
    out = {}
    for d, _, files in os.walk(root):
        for f in files:
            p = os.path.join(d, f)
            out[os.path.relpath(p, root)] = read(p)
    return out


def items_7z(archive):
    """(path, is_folder) of every item, as 7-Zip itself lists them."""
    text = subprocess.run(['7zz', 'l', '-slt', '-sccUTF-8', archive], capture_output=True, text=True,
                          check=True).stdout
    items, cur = [], None
    for line in text.split('----------\n', 1)[1].splitlines():
        if line.startswith('Path = '):
            cur = [line[7:], False]
            items.append(cur)
        elif cur and (line == 'Folder = +' or line.startswith('Attributes = D')):
            cur[1] = True
    return sorted((p, f) for p, f in items)


def blocks_7z(archive):
    """The items that have a packed block, when no two share one (else fails)."""
    text = subprocess.run(['7zz', 'l', '-slt', '-sccUTF-8', archive], capture_output=True, text=True,
                          check=True).stdout
    blocks, path = {}, None
    for line in text.split('----------\n', 1)[1].splitlines():
        if line.startswith('Path = '):
            path = line[7:]
        elif line.startswith('Block = ') and line[8:]:
            assert line[8:] not in blocks, f'{path} and {blocks[line[8:]]} share block {line[8:]}'
            blocks[line[8:]] = path
    return sorted(blocks.values())


def named(name, blob):
    return {'Url': 'https://cdn.example/zorvik/' + name, 'Size': len(blob), 'Sha256': hashlib.sha256(blob).hexdigest()}


def file_list(version, root):
    """A build's file list as the launcher expects it, by hashlib."""
    files = sorted(tree(root).items(), key=lambda f: f[0].encode())
    return {'Version': version, 'Files': [{'Path': p, 'Size': len(b), 'Sha256': hashlib.sha256(b).hexdigest()}
                                          for p, b in files]}


def without_chunks(listed):
    """A published file list without its chunk lists' names (file_list gives no such member)."""
    return {'Version': listed['Version'], 'Files': [{k: v for k, v in f.items() if k != 'Chunks'}
                                                    for f in listed['Files']]}


def varint(b, at):
    v = shift = 0
    while True:
        v |= (b[at] & 0x7F) << shift
        shift += 7
        at += 1
        if not b[at - 1] & 0x80:
            return v, at


def read_packs(b, at):
    n, at = varint(b, at)
    packs = []
    for _ in range(n):
        digest, at = b[at:at + 32].hex(), at + 32
        length, at = varint(b, at)
        packs.append((digest, length))
    return packs, at


def read_entries(b, at, fields):
    n, at = varint(b, at)
    out = []
    for _ in range(n):
        digest, at = b[at:at + 32].hex(), at + 32
        f = []
        for _ in range(fields):
            v, at = varint(b, at)
            f.append(v)
        out.append((digest, *f))
    assert at == len(b)
    return out


def read_chunk_list(out, b):
    """A chunk list read by this side's own reading of the format, its segments from their pack:
    (min, average, max), the file's size, the segments (digest, length, pack digest, offset,
    chunks) and per chunk (digest, length, pack digest, offset, packed length)."""
    assert b[:5] == b'ZKCL\x01', b[:5]
    at, head = 5, []
    for _ in range(4):
        v, at = varint(b, at)
        head.append(v)
    packs, at = read_packs(b, at)
    segments, chunks = [], []
    for digest, length, pack, offset, count, covers in read_entries(b, at, 5):
        path = f'{out}/chunks/{packs[pack][0]}.pack'
        assert os.path.getsize(path) == packs[pack][1]
        with open(path, 'rb') as f:
            f.seek(offset)
            seg = f.read(length)
        assert hashlib.sha256(seg).hexdigest() == digest and seg[:5] == b'ZKCS\x01'
        seg_packs, at = read_packs(seg, 5)
        got = read_entries(seg, at, 4)
        assert len(got) == count and sum(g[1] for g in got) == covers
        segments.append((digest, length, packs[pack][0], offset, count))
        chunks += [(d, n, seg_packs[k][0], o, p) for d, n, k, o, p in got]
    assert sum(c[1] for c in chunks) == head[3]
    return head[:3], head[3], segments, chunks


def unpack_chunk(packed, length):
    """A packed chunk decoded by xz's liblzma (raw LZMA1 after the coder's five property bytes)."""
    if len(packed) == length:
        return packed
    props, dict_size = packed[0], int.from_bytes(packed[1:5], 'little')
    lc, lp, pb = props % 9, props // 9 % 5, props // 45
    d = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=[
        {'id': lzma.FILTER_LZMA1, 'dict_size': dict_size, 'lc': lc, 'lp': lp, 'pb': pb}])
    return d.decompress(packed[5:], max_length=length)


def assemble(out, entry):
    """A listed file put together from its chunk list and packs in out, each chunk's digest checked."""
    ref = entry['Chunks']
    blob = read(f'{out}/chunks/{ref["Sha256"]}.list')
    assert (len(blob), hashlib.sha256(blob).hexdigest()) == (ref['Size'], ref['Sha256'])
    _, size, _, chunks = read_chunk_list(out, blob)
    assert size == entry['Size']
    data = bytearray()
    for digest, length, pack, offset, packed in chunks:
        with open(f'{out}/chunks/{pack}.pack', 'rb') as f:
            f.seek(offset)
            chunk = unpack_chunk(f.read(packed), length)
        assert hashlib.sha256(chunk).hexdigest() == digest
        data += chunk
    return bytes(data)


def openssl_public_b64(key_file):
    der = subprocess.run(['openssl', 'pkey', '-in', key_file, '-pubout', '-outform', 'DER'],
                         capture_output=True, check=True).stdout
    return base64.b64encode(der[-32:]).decode()


def openssl_verifies(key_file, data_file, sig_b64):
    with tempfile.TemporaryDirectory() as t:
        pub, sig = os.path.join(t, 'pub.pem'), os.path.join(t, 'sig')
        subprocess.run(['openssl', 'pkey', '-in', key_file, '-pubout', '-out', pub], check=True)
        write(sig, base64.b64decode(sig_b64))
        r = subprocess.run(['openssl', 'pkeyutl', '-verify', '-pubin', '-inkey', pub, '-rawin', '-in', data_file,
                            '-sigfile', sig], capture_output=True)
        return r.returncode == 0


class Base(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='zk-publish-')
        self.addCleanup(shutil.rmtree, self.dir)
        self.old, self.new = os.path.join(self.dir, 'old'), os.path.join(self.dir, 'new')
        self.out = os.path.join(self.dir, 'out')
        self.notes = os.path.join(self.dir, 'notes.txt')
        self.key = os.path.join(self.dir, 'publisher.key')
        self.lay_out()

    def lay_out(self):
        for d in (self.old, self.new, self.out):
            shutil.rmtree(d, ignore_errors=True)
        write(self.notes, '\ufeffZorvik 1.0.4.0\r\nNew map: snow\r\n修复若干问题\r\n\r\n')
        # Two client builds: unchanged, changed, new (nested, non-ASCII, spaces, empty), removed.
        for root, version in ((self.old, '1.0.3.12\r\n'), (self.new, '1.0.4.0')):
            write(f'{root}/versionConfig.dat', version)
            write(f'{root}/Zorvik.exe', b'MZ client' * 100)
            write(f'{root}/data/readme.txt', 'same text\r\n')
        write(f'{self.old}/data/a.pak', b'old pak')
        write(f'{self.new}/data/a.pak', b'new pak!')
        write(f'{self.old}/old.dll', b'gone in the new build')
        write(f'{self.new}/data/maps/snow.map', os.urandom(300000))
        write(f'{self.new}/音乐/主题 曲.ogg', b'ogg')
        write(f'{self.new}/empty.cfg', b'')
        os.makedirs(f'{self.new}/logs')

    def make(self, *extra, key=True):
        args = ['make', '--old', self.old, '--new', self.new, '--notes', self.notes,
                '--base-url', 'https://cdn.example/zorvik/', '--out', self.out]
        if key:
            if not os.path.exists(self.key):
                self.assertEqual(run('keygen', self.key).returncode, 0)
            args += ['--key', self.key]
        return run(*args, *extra)


class Make(Base):
    def test_full_package_list_and_delta_install_the_new_build(self):
        r = self.make()
        self.assertEqual(r.returncode, 0, r.stderr)
        archive = f'{self.out}/Zorvik-1.0.4.0.7z'
        delta = f'{self.out}/Zorvik-1.0.3.12-to-1.0.4.0.7z'
        want = tree(self.new)
        # The full package: every file of the new build, file items only, one block each.
        self.assertEqual(items_7z(archive), sorted((p, False) for p in want))
        self.assertEqual(blocks_7z(archive), sorted(p for p, b in want.items() if b))
        changed = ['data/a.pak', 'data/maps/snow.map', 'empty.cfg', 'versionConfig.dat', '音乐/主题 曲.ogg']
        self.assertEqual(items_7z(delta), [(p, False) for p in changed])
        for line in ('  new     data/maps/snow.map', '  changed data/a.pak', '  changed versionConfig.dat',
                     'unchanged 2 file(s)', '  dropped old.dll', '  empty   logs'):
            self.assertIn(line, r.stdout)
        # Either archive extracted over the old build (with a player's own file) gives the new build.
        for name in (archive, delta):
            with self.subTest(os.path.basename(name)):
                inst = os.path.join(self.dir, 'inst')
                shutil.rmtree(inst, ignore_errors=True)
                shutil.copytree(self.old, inst)
                write(f'{inst}/data/player.cfg', 'mine')
                subprocess.run(['7zz', 'x', '-y', '-bso0', f'-o{inst}', name], check=True)
                got = tree(inst)
                self.assertEqual(got.pop('data/player.cfg'), b'mine')
                self.assertEqual(got.pop('old.dll'), b'gone in the new build')  # the list's launchers remove it
                self.assertEqual(got, want)

        m = json.loads(read(f'{self.out}/update.json'))
        blob, listed = read(archive), read(f'{self.out}/Zorvik-1.0.4.0.files.json')
        # Freshness: the publication's second as the sequence, 30 days of validity, the live target.
        fresh = {k: m['Data'].pop(k) for k in ('Sequence', 'Expires', 'Target')}
        self.assertLessEqual(abs(fresh['Sequence'] - time.time()), 60)
        expires = calendar.timegm(time.strptime(fresh['Expires'], '%Y-%m-%dT%H:%M:%SZ'))
        self.assertLessEqual(abs(expires - time.time() - 30 * 86400), 60)
        self.assertEqual(fresh['Target'], 'zorvik/win/live')
        self.assertEqual(m, {'Code': 0, 'Msg': '', 'Data': {
            'LatestVersion': '1.0.4.0', 'UpdateContent': 'Zorvik 1.0.4.0|New map: snow|修复若干问题',
            'DownloadUrl': 'https://cdn.example/zorvik/Zorvik-1.0.4.0.7z',
            'Size': len(blob), 'Sha256': hashlib.sha256(blob).hexdigest(),
            'Files': named('Zorvik-1.0.4.0.files.json', listed),
            'Deltas': [dict(named('Zorvik-1.0.3.12-to-1.0.4.0.7z', read(delta)), From='1.0.3.12')]}})
        self.assertEqual(without_chunks(json.loads(listed.decode('utf-8'))), file_list('1.0.4.0', self.new))
        sig = read(f'{self.out}/update.json.sig', 'r')
        self.assertTrue(sig.endswith('\n'))
        self.assertTrue(openssl_verifies(self.key, f'{self.out}/update.json', sig.strip()))

    def test_without_a_key_no_signature_and_a_stale_one_is_removed(self):
        self.assertEqual(self.make().returncode, 0)
        r = self.make('--archive', 'u_2.7z', key=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(f'{self.out}/update.json.sig'))
        self.assertIn('stale', r.stdout)
        self.assertEqual(json.loads(read(f'{self.out}/update.json'))['Data']['DownloadUrl'],
                         'https://cdn.example/zorvik/u_2.7z')

    def test_into_an_earlier_publication_replaces_its_names_and_keeps_the_rest(self):
        self.assertEqual(self.make('--sequence', str(int(time.time()) - 100)).returncode, 0)
        earlier = {'Zorvik-1.0.3.12.7z': b'earlier package', 'Zorvik-1.0.3.12.files.json': b'{}'}
        for name, body in earlier.items():
            write(f'{self.out}/{name}', body)
        first = read(f'{self.out}/Zorvik-1.0.4.0.files.json')
        write(f'{self.new}/data/a.pak', b'rebuilt pak')
        r = self.make()
        self.assertEqual(r.returncode, 0, r.stderr)
        for name, body in earlier.items():
            self.assertEqual(read(f'{self.out}/{name}'), body)
        self.assertNotEqual(read(f'{self.out}/Zorvik-1.0.4.0.files.json'), first)
        self.assertIn('held an earlier publication', r.stdout)
        self.assertIn(', 2 other name(s) kept', r.stdout)
        for name in ('Zorvik-1.0.4.0.7z', 'update.json', 'update.json.sig'):
            self.assertIn(f'  replaced {name}\n', r.stdout)
        self.assertNotIn('earlier publication', self.make_fresh_folder().stdout)

    def make_fresh_folder(self):
        self.out = os.path.join(self.dir, 'out2')
        return self.make()

    def test_refuses_what_the_launcher_would_read_otherwise_and_writes_nothing(self):
        cases = [
            ('version with a BOM', lambda: write(f'{self.new}/versionConfig.dat', '\ufeff1.0.4.0'), 'byte-order mark'),
            ('UTF-16 version', lambda: write(f'{self.new}/versionConfig.dat', '1.0.4.0'.encode('utf-16-le')),
             'zero byte'),
            ('three numbers', lambda: write(f'{self.new}/versionConfig.dat', '1.0.4'), 'four numbers'),
            ('text after the version', lambda: write(f'{self.new}/versionConfig.dat', '1.0.4.0 beta'), 'four numbers'),
            ('number past 32 bits', lambda: write(f'{self.new}/versionConfig.dat', '1.0.4.2147483648'), 'four numbers'),
            ('not newer', lambda: write(f'{self.new}/versionConfig.dat', '1.0.3.12'), 'not newer'),
            ('reserved name', lambda: write(f'{self.new}/data/CON.txt', 'x'), 'reserved device name'),
            ('superscript port name', lambda: write(f'{self.new}/data/COM\u00b9.txt', 'x'), 'reserved device name'),
            ('8.3 alias shape', lambda: write(f'{self.new}/data/_ZORVI~1.PAK', 'x'), 'short (8.3) alias'),
            ('colon', lambda: write(f'{self.new}/a:b.txt', 'x'), 'cannot hold'),
            ('trailing dot', lambda: write(f'{self.new}/data/x.', 'x'), 'dot or a space'),
            ('case twins', lambda: write(f'{self.new}/ZORVIK.EXE', 'x'), 'differ in case only'),
            ('case twins beyond ASCII', lambda: (write(f'{self.new}/data/café.txt', 'x'),
                                                 write(f'{self.new}/data/CAFÉ.txt', 'y')), 'differ in case only'),
            ('dotless i (Unicode upper-cases it to I)', lambda: write(f'{self.new}/Zorv\u0131k.exe', 'x'), 'differ in case only'),
            ('console device name', lambda: write(f'{self.new}/data/CONIN$.txt', 'x'), 'reserved device name'),
            ('8.3 alias shape beyond ASCII', lambda: write(f'{self.new}/data/éééé~1.pak', 'x'), 'short (8.3) alias'),
            ('folder becomes a file', lambda: (os.makedirs(f'{self.old}/logs2/sub'), write(f'{self.new}/logs2', '')),
             'a folder in the old build'),
            ('file becomes a folder', lambda: write(f'{self.old}/data/maps', 'was a file'), 'a file in the old build'),
            # The link is named, not what it points to.
            ('symbolic link', lambda: os.symlink('Zorvik.exe', f'{self.new}/link.exe'), '/link.exe: a symbolic link'),
            ('link to a folder outside', lambda: os.symlink(self.old, f'{self.new}/data/old'),
             '/data/old: a symbolic link'),
            ('notes not UTF-8', lambda: write(self.notes, b'caf\xe9'), 'not UTF-8'),
            ("the launcher's journal name", lambda: write(f'{self.new}/ZK_update.journal', 'x'), 'own records'),
            ("below the launcher's leftover list", lambda: write(f'{self.new}/temp/a.txt', 'x'), 'own records'),
            ('old build without a version', lambda: os.remove(f'{self.old}/versionConfig.dat'), 'known version'),
        ]
        for name, spoil, reason in cases:
            with self.subTest(name):
                self.lay_out()
                spoil()
                r = self.make()
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(reason, r.stderr)
                self.assertFalse(os.path.exists(self.out) and os.listdir(self.out), os.listdir(self.out)
                                 if os.path.exists(self.out) else '')

    def test_mirrors_go_under_the_signature_and_verify_reads_them_as_the_launcher(self):
        r = self.make('--mirror', 'https://m1.example/zorvik', '--mirror', 'https://m2.example:8443/z/')
        self.assertEqual(r.returncode, 0, r.stderr)
        data = json.loads(read(f'{self.out}/update.json'))['Data']
        self.assertEqual(data['Mirrors'], ['https://m1.example/zorvik/', 'https://m2.example:8443/z/'])
        pub = openssl_public_b64(self.key)
        self.assertEqual(run('verify', '--dir', self.out, '--public-key', pub).returncode, 0)
        # A mirror the launcher would refuse, signed anyway: verify says the launcher reads nothing.
        m = json.loads(read(f'{self.out}/update.json'))
        m['Data']['Mirrors'] = ['http://m1.example/zorvik/']
        text = json.dumps(m).encode()
        write(f'{self.out}/update.json', text)
        write(f'{self.out}/update.json.sig', sign_b64(self.key, text))
        r = run('verify', '--dir', self.out, '--public-key', pub)
        self.assertEqual(r.returncode, 1)
        self.assertIn('reads no update', r.stderr)
        # Without --mirror there is no member at all (a fresh folder: make refuses to publish over
        # a manifest the launcher cannot read, whose sequence it cannot know).
        self.out = f'{self.out}-plain'
        self.assertEqual(self.make().returncode, 0)
        self.assertNotIn('Mirrors', json.loads(read(f'{self.out}/update.json'))['Data'])

    def test_options_that_would_make_an_unusable_update(self):
        for extra, reason in ((['--base-url', 'http://cdn.example/'], 'https'),
                              (['--mirror', 'http://m.example/'], '--mirror'),
                              (['--mirror', 'https://u@m.example/'], '--mirror'),
                              (['--old', self.old], 'named already'),
                              (['--archive', 'Zorvik-1.0.4.0.FILES.json'], 'another output'),
                              (['--archive', 'update.json'], 'another output'),
                              (['--archive', '../x.7z'], '--archive'),
                              (['--archive', 'CON.7z'], 'launchers refuse the name it ends in'),
                              (['--level', '12'], '--level')):
            with self.subTest(extra[0]):
                args = ['make', '--old', self.old, '--new', self.new, '--notes', self.notes, '--out', self.out]
                if extra[0] != '--base-url':
                    args += ['--base-url', 'https://cdn.example/']
                r = run(*args, *extra)
                self.assertEqual(r.returncode, 1)
                self.assertIn(reason, r.stderr)


class ExactBuild(unittest.TestCase):
    """Three builds: A0 1.0.0.0, A 1.0.1.0 (adds data/extra.pak), B 1.0.2.0 (drops old.dll). Whatever a
    player holds, the full package or the delta over exactly its version gives B's list."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='zk-exact-')
        self.addCleanup(shutil.rmtree, self.dir)
        d = self.dir
        self.a0, self.a, self.b, self.out = f'{d}/A0', f'{d}/A', f'{d}/B', f'{d}/out'
        for root, version, exe in ((self.a0, '1.0.0.0', b'MZ 0'), (self.a, '1.0.1.0', b'MZ 1'), (self.b, '1.0.2.0', b'MZ 1')):
            write(f'{root}/versionConfig.dat', version)
            write(f'{root}/Zorvik.exe', exe * 500)
            write(f'{root}/data/shared.pak', b'same everywhere')
            write(f'{root}/data/a.pak', b'pak 2' if root == self.b else b'pak 1')
        for root in (self.a, self.b):
            write(f'{root}/data/extra.pak', os.urandom(20000))
        shutil.copy(f'{self.a}/data/extra.pak', f'{self.b}/data/extra.pak')
        for root in (self.a0, self.a):
            write(f'{root}/old.dll', b'dropped by B')
        write(f'{self.b}/data/new.pak', b'new in B')
        write(f'{self.b}/音乐/主题.ogg', b'ogg')
        write(f'{self.b}/empty.cfg', b'')
        write(f'{d}/notes.txt', 'B\n')
        self.key = f'{d}/publisher.key'
        genkey(self.key)
        self.pub = openssl_public_b64(self.key)

    def make(self, *olds):
        args = ['make', '--new', self.b, '--notes', f'{self.dir}/notes.txt', '--base-url', 'https://cdn.example/zorvik',
                '--out', self.out, '--key', self.key]
        for o in olds:
            args += ['--old', o]
        return run(*args)

    def verify(self):
        return run('verify', '--dir', self.out, '--public-key', self.pub, '--old', self.a0, '--old', self.a)

    def test_full_package_list_and_a_delta_per_older_build(self):
        r = self.make(self.a0, self.a)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn('  dropped old.dll', r.stdout)
        data = json.loads(read(f'{self.out}/update.json'))['Data']
        self.assertEqual(data['DownloadUrl'], 'https://cdn.example/zorvik/Zorvik-1.0.2.0.7z')
        self.assertEqual(items_7z(f'{self.out}/Zorvik-1.0.2.0.7z'), sorted((p, False) for p in tree(self.b)))
        listed = read(f'{self.out}/Zorvik-1.0.2.0.files.json')
        self.assertEqual(data['Files'], named('Zorvik-1.0.2.0.files.json', listed))
        self.assertFalse(listed.startswith(b'\xef\xbb\xbf'))
        want = file_list('1.0.2.0', self.b)
        self.assertEqual(without_chunks(json.loads(listed.decode('utf-8'))), want)
        self.assertEqual([d['From'] for d in data['Deltas']], ['1.0.0.0', '1.0.1.0'])
        # Each delta, extracted by 7-Zip over its From build with what the list lacks removed, is B.
        for d, base in zip(data['Deltas'], (self.a0, self.a)):
            with self.subTest(d['From']):
                name = d['Url'].rsplit('/', 1)[1]
                self.assertEqual(d, dict(named(name, read(f'{self.out}/{name}')), From=d['From']))
                inst = f'{self.dir}/inst-{d["From"]}'
                shutil.copytree(base, inst)
                subprocess.run(['7zz', 'x', '-y', '-bso0', f'-o{inst}', f'{self.out}/{name}'], check=True)
                for p in set(tree(inst)) - {f['Path'] for f in want['Files']}:
                    os.remove(f'{inst}/{p}')
                self.assertEqual(file_list('1.0.2.0', inst), want)
        self.assertEqual(sorted(p for p, _ in items_7z(f'{self.out}/Zorvik-1.0.1.0-to-1.0.2.0.7z')),
                         ['data/a.pak', 'data/new.pak', 'empty.cfg', 'versionConfig.dat', '音乐/主题.ogg'])
        v = self.verify()
        self.assertEqual(v.returncode, 0, v.stderr)
        self.assertEqual(v.stdout.count('gives the list'), 2, v.stdout)

    def test_without_older_builds_the_full_package_only(self):
        r = self.make()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(self.out)), ['Zorvik-1.0.2.0.7z', 'Zorvik-1.0.2.0.files.json', 'chunks',
                                                        'update.json', 'update.json.sig'])
        self.assertNotIn('Deltas', json.loads(read(f'{self.out}/update.json'))['Data'])
        v = self.verify()
        self.assertEqual(v.returncode, 0, v.stderr)
        self.assertIn('no delta from 1.0.1.0', v.stdout)

    def test_verify_refuses_a_publication_that_is_not_exactly_the_build(self):
        self.assertEqual(self.make(self.a0, self.a).returncode, 0)
        made = f'{self.dir}/made'
        shutil.copytree(self.out, made)
        lst = 'Zorvik-1.0.2.0.files.json'
        full, delta_a = 'Zorvik-1.0.2.0.7z', 'Zorvik-1.0.1.0-to-1.0.2.0.7z'

        def edit_list(change):
            doc = json.loads(read(f'{self.out}/{lst}'))
            change(doc)
            doc['Files'].sort(key=lambda f: f['Path'].encode())
            write(f'{self.out}/{lst}', json.dumps(doc, separators=(',', ':'), ensure_ascii=False))

        def entry(doc, path):
            return next(f for f in doc['Files'] if f['Path'] == path)

        def repack(name, files, solid=False):
            """The archive named, packed by 7-Zip afresh from files {path: bytes}."""
            src = f'{self.dir}/src'
            shutil.rmtree(src, ignore_errors=True)
            for p, b in files.items():
                write(f'{src}/{p}', b)
            os.remove(f'{self.out}/{name}')
            subprocess.run(['7zz', 'a', '-bso0', '-ms=' + ('on' if solid else 'off'), f'{self.out}/{name}', *files],
                           cwd=src, check=True)

        def with_version(version):
            repack(full, dict(tree(self.b), **{'versionConfig.dat': version.encode()}))
            edit_list(lambda d: entry(d, 'versionConfig.dat').update(
                Size=len(version), Sha256=hashlib.sha256(version.encode()).hexdigest()))

        def data(change):
            m = json.loads(read(f'{self.out}/update.json'))
            change(m['Data'])
            write(f'{self.out}/update.json', json.dumps(m))

        def delta_a_files():
            return {p: tree(self.b)[p] for p, _ in items_7z(f'{self.out}/{delta_a}')}

        # (case, spoil, whether the manifest is then made to match every file again, reason)
        cases = [
            ('as made', lambda: None, True, None),
            ('list: a size off by one', lambda: edit_list(lambda d: entry(d, 'data/a.pak').update(Size=6)), True,
             '"data/a.pak" has 5 bytes, listed 6'),
            ('list: a hash flipped', lambda: edit_list(lambda d: entry(d, 'data/new.pak').update(Sha256='0' * 64)), True,
             '"data/new.pak" differs from the listed SHA-256'),
            ('list: an extra entry', lambda: edit_list(lambda d: d['Files'].append(
                {'Path': 'zz.dat', 'Size': 0, 'Sha256': hashlib.sha256(b'').hexdigest()})), True,
             'listed "zz.dat" is missing'),
            ('list: an entry missing', lambda: edit_list(lambda d: d['Files'].remove(entry(d, 'empty.cfg'))), True,
             '"empty.cfg" is not listed'),
            ('list: another version', lambda: edit_list(lambda d: d.update(Version='1.0.1.0')), True, 'lists version'),
            ('list: a member launchers ignore', lambda: edit_list(lambda d: entry(d, 'data/a.pak').update(Note='x')),
             True, 'stricter than the launcher, which would take this list'),
            ('list: twins beyond ASCII', lambda: edit_list(lambda d: d['Files'].extend(
                {'Path': p, 'Size': 0, 'Sha256': hashlib.sha256(b'').hexdigest()} for p in ('data/é.pak', 'data/É.pak'))),
             True, 'differ in case only'),
            ('list: byte-order mark', lambda: write(f'{self.out}/{lst}', b'\xef\xbb\xbf' + read(f'{self.out}/{lst}')),
             True, 'byte-order mark'),
            ('list: out of order', lambda: write(f'{self.out}/{lst}', read(f'{self.out}/{lst}').replace(
                b'"data/a.pak"', b'"data/zz.pak"')), True, 'out of order'),
            ('list: changed after signing', lambda: write(f'{self.out}/{lst}', read(f'{self.out}/{lst}') + b' '), False,
             'the manifest says'),
            ('package: versionConfig.dat of another version', lambda: with_version('1.0.1.0'), True,
             'does not read 1.0.2.0'),
            ('package: no versionConfig.dat',
             lambda: repack(full, {p: b for p, b in tree(self.b).items() if p != 'versionConfig.dat'}), True,
             'holds no versionConfig.dat'),
            ("package: the launcher's journal name", lambda: repack(full, dict(tree(self.b), **{'zk_update.journal': b''})),
             True, 'own records'),
            ("package: below the launcher's leftover list",
             lambda: repack(full, dict(tree(self.b), **{'Temp/x.txt': b'x'})), True, 'own records'),
            ('package: solid', lambda: repack(full, tree(self.b), solid=True), True, 'share a packed block'),
            ('deltas: From swapped', lambda: data(lambda d: [d['Deltas'][0].update(From='1.0.1.0'),
                                                             d['Deltas'][1].update(From='1.0.0.0')]), True,
             'does not give the list'),
            ('delta: a changed file left out',
             lambda: repack(delta_a, {p: b for p, b in delta_a_files().items() if p != 'data/new.pak'}), True,
             'over the build 1.0.1.0'),
            ('delta: an item that is not the listed file',
             lambda: repack(delta_a, dict(delta_a_files(), **{'data/a.pak': b'pak 3'})), True, 'is not the listed file'),
            ('deltas: two from one version', lambda: data(lambda d: d['Deltas'][0].update(From='1.0.1.0')), True,
             'two entries of Data.Deltas from 1.0.1.0'),
            ('package named as a device', lambda: (os.rename(f'{self.out}/{full}', f'{self.out}/CON.7z'), data(
                lambda d: d.update(DownloadUrl=d['DownloadUrl'].replace(full, 'CON.7z')))), True,
             'launchers refuse the name it ends in'),
        ]
        for name, spoil, reseal, reason in cases:
            with self.subTest(name):
                shutil.rmtree(self.out)
                shutil.copytree(made, self.out)
                spoil()
                if reseal:
                    self.reseal()
                r = self.verify()
                if reason is None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                else:
                    self.assertEqual(r.returncode, 1, r.stdout)
                    self.assertIn(reason, r.stderr)

    def reseal(self):
        """Makes the manifest name every published file's present length and digest, and signs it anew."""
        m = json.loads(read(f'{self.out}/update.json'))
        data = m['Data']

        def seal(entry, url_key='Url'):
            blob = read(f'{self.out}/{entry[url_key].rsplit("/", 1)[1]}')
            entry.update(Size=len(blob), Sha256=hashlib.sha256(blob).hexdigest())

        seal(data, 'DownloadUrl')
        seal(data['Files'])
        for d in data['Deltas']:
            seal(d)
        write(f'{self.out}/update.json', json.dumps(m))
        r = run('resign', '--dir', self.out, '--key', self.key)
        self.assertEqual(r.returncode, 0, r.stderr)


class Usage(unittest.TestCase):
    def test_help_is_asked_for_a_missing_command_is_an_error(self):
        for args in (['--help'], ['-h'], ['make', '--help']):
            with self.subTest(args):
                r = run(*args)
                self.assertEqual((r.returncode, r.stderr), (0, ''))
                self.assertIn('zorvik-publish make --new DIR', r.stdout)
        r = run()
        self.assertEqual(r.returncode, 2)
        self.assertIn('zorvik-publish make --new DIR', r.stderr)


class Keygen(Base):
    def test_private_key_is_owner_only_never_printed_never_replaced(self):
        r = run('keygen', self.key)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(stat.S_IMODE(os.stat(self.key).st_mode), 0o600)
        self.assertEqual(r.stdout.strip(), openssl_public_b64(self.key))
        self.assertNotIn('PRIVATE', r.stdout + r.stderr)
        before = read(self.key)
        again = run('keygen', self.key)
        self.assertEqual(again.returncode, 1)
        self.assertEqual(read(self.key), before)


class EncryptedKeygen(Base):
    def test_encrypted_private_key_from_a_file_the_environment_or_the_terminal(self):
        pass_file = os.path.join(self.dir, 'pass')
        write(pass_file, 'open sesame\n')
        os.chmod(pass_file, 0o600)
        os.environ['ZK_KEYGEN_PASS'] = 'open sesame'
        for name, extra in (('file', ['--key-pass-file', pass_file]), ('environment', ['--key-pass-env', 'ZK_KEYGEN_PASS']),
                            ('terminal', ['--key-pass-terminal'])):
            with self.subTest(name):
                key = os.path.join(self.dir, name + '.key')
                if name == 'terminal':
                    out = at_terminal([TOOL, 'keygen', key, *extra], ['open sesame', 'open sesame'])
                else:
                    out = run('keygen', key, *extra).stdout
                self.assertIn(b'ENCRYPTED PRIVATE KEY', read(key))
                self.assertEqual(stat.S_IMODE(os.stat(key).st_mode), 0o600)
                self.assertNotEqual(subprocess.run(['openssl', 'pkey', '-in', key, '-passin', 'pass:wrong', '-noout'],
                                                   capture_output=True).returncode, 0)
                self.assertIn(openssl_public_b64_pass(key, 'open sesame'), out)
                # The key signs through the signing options as any encrypted key.
                self.key = key
                shutil.rmtree(self.out, ignore_errors=True)
                r = self.make('--key-pass-file', pass_file)
                self.assertEqual(r.returncode, 0, r.stderr)
        refused = [
            ('two sources', ['--key-pass-file', pass_file, '--key-pass-env', 'ZK_KEYGEN_PASS'], 'one of'),
            ('passphrase file others may read', ['--key-pass-file', pass_file], 'other users'),
            ('empty passphrase', ['--key-pass-env', 'ZK_KEYGEN_EMPTY'], 'empty passphrase'),
        ]
        os.environ['ZK_KEYGEN_EMPTY'] = ''
        os.chmod(pass_file, 0o644)
        for name, extra, says in refused:
            with self.subTest(name):
                key = os.path.join(self.dir, 'refused.key')
                r = run('keygen', key, *extra)
                self.assertEqual(r.returncode, 1)
                self.assertIn(says, r.stderr)
                self.assertFalse(os.path.exists(key))
        mismatch = os.path.join(self.dir, 'mismatch.key')
        at_terminal([TOOL, 'keygen', mismatch, '--key-pass-terminal'], ['one', 'two'])
        self.assertFalse(os.path.exists(mismatch))


def at_terminal(argv, lines):
    """Runs argv with a pseudo-terminal as its controlling terminal, typing lines when asked;
    returns what it wrote to standard output."""
    import pty
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(argv[0], argv)
    out = b''
    typed = 0
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
        while typed < len(lines) and out.count(b': ') > typed:
            os.write(fd, lines[typed].encode() + b'\n')
            typed += 1
    os.waitpid(pid, 0)
    os.close(fd)
    return out.decode(errors='replace')


class Verify(Base):
    def setUp(self):
        super().setUp()
        self.assertEqual(self.make().returncode, 0)
        self.pub = openssl_public_b64(self.key)
        self.archive = f'{self.out}/Zorvik-1.0.4.0.7z'

    def verify(self, pub=None):
        return run('verify', '--dir', self.out, '--public-key', pub or self.pub)

    def test_accepts_the_update_as_made(self):
        r = self.verify()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn('signature good', r.stdout)

    def test_refuses_each_kind_of_damage(self):
        other = os.path.join(self.dir, 'other.key')
        subprocess.run(['openssl', 'genpkey', '-algorithm', 'ed25519', '-out', other], check=True)

        def flip(path, at):
            b = bytearray(read(path))
            b[at] ^= 1
            write(path, bytes(b))

        def folder_item():
            os.remove(self.archive)
            subprocess.run(['7zz', 'a', '-bso0', self.archive, 'data'], cwd=self.new, check=True)

        cases = [
            ('manifest changed', lambda: flip(f'{self.out}/update.json', 40), None, 'does not match'),
            ('signature missing', lambda: os.remove(f'{self.out}/update.json.sig'), None, 'missing'),
            ('signature not base64', lambda: write(f'{self.out}/update.json.sig', 'not*base64'), None, 'not base64'),
            ('another key', lambda: None, openssl_public_b64(other), 'does not match'),
            ('archive byte flipped', lambda: flip(self.archive, 100), None, 'SHA-256'),
            ('archive longer', lambda: write(self.archive, read(self.archive) + b'x'), None, 'bytes, the manifest says'),
            ('archive missing', lambda: os.remove(self.archive), None, 'missing from'),
        ]
        saved = {p: read(p) for p in (f'{self.out}/update.json', f'{self.out}/update.json.sig',
                                                   self.archive)}
        for name, spoil, pub, reason in cases:
            with self.subTest(name):
                for p, b in saved.items():
                    write(p, b)
                spoil()
                r = self.verify(pub)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(reason, r.stderr)
        # A folder item, with a manifest that matches the archive: still refused.
        for p, b in saved.items():
            write(p, b)
        folder_item()
        blob = read(self.archive)
        m = json.loads(read(f'{self.out}/update.json'))
        m['Data'].update(Size=len(blob), Sha256=hashlib.sha256(blob).hexdigest())
        write(f'{self.out}/update.json', json.dumps(m))
        r = self.verify()
        self.assertEqual(r.returncode, 1)
        self.assertIn('folder item "data"', r.stderr)


class Chunks(unittest.TestCase):
    """Builds with one large incompressible file, text that packs well and small files, published one
    after another into one folder."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='zk-chunks-')
        self.addCleanup(shutil.rmtree, self.dir)
        self.out, self.key = f'{self.dir}/out', f'{self.dir}/publisher.key'
        genkey(self.key)
        self.pub = openssl_public_b64(self.key)
        write(f'{self.dir}/notes.txt', 'notes\n')
        # Incompressible and the same in every run: how many chunks an edit touches depends on
        # where the content puts the boundaries.
        self.noise = random.Random(20270104).randbytes
        self.big = self.noise(12 << 20)
        self.text = ''.join(f'line {i} of the text table\n' for i in range(40000)).encode()

    def build(self, version, big, extra=None):
        root = f'{self.dir}/{version}'
        write(f'{root}/versionConfig.dat', version)
        write(f'{root}/data/big.pak', big)
        write(f'{root}/data/text.tbl', self.text)
        write(f'{root}/Zorvik.exe', b'MZ' * 3000)
        write(f'{root}/empty.cfg', b'')
        for p, b in (extra or {}).items():
            write(f'{root}/{p}', b)
        return root

    def make(self, root):
        r = run('make', '--new', root, '--notes', f'{self.dir}/notes.txt', '--base-url', 'https://cdn.example/z',
                '--out', self.out, '--key', self.key)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r

    def listed(self, version):
        return json.loads(read(f'{self.out}/Zorvik-{version}.files.json'))

    def chunk_files(self):
        d = f'{self.out}/chunks'
        return {n: os.path.getsize(f'{d}/{n}') for n in os.listdir(d)}

    def verify(self):
        return run('verify', '--dir', self.out, '--public-key', self.pub)

    def test_each_publication_adds_only_the_chunks_the_folder_lacks(self):
        a = self.build('1.0.0.1', self.big)
        self.make(a)
        for f in self.listed('1.0.0.1')['Files']:
            self.assertEqual(assemble(self.out, f), read(f'{a}/{f["Path"]}'), f['Path'])
        # The large file's chunk list is within 0.1 % of it; text packs, noise is stored.
        entry = {f['Path']: f for f in self.listed('1.0.0.1')['Files']}
        self.assertLess(entry['data/big.pak']['Chunks']['Size'], len(self.big) / 1000)
        first = self.chunk_files()
        self.assertLess(sum(first.values()), len(self.big) * 1.01 + len(self.text) / 3)

        # B: 1 MiB overwritten in the middle, 1 MB inserted, 200 kB appended, a new small file.
        big = bytearray(self.big)
        big[6 << 20:7 << 20] = self.noise(1 << 20)
        big[3 << 20:3 << 20] = self.noise(1000000)
        big += self.noise(200000)
        b = self.build('1.0.0.2', bytes(big), {'data/new.dat': b'new file'})
        r = self.make(b)
        added = {n: s for n, s in self.chunk_files().items() if n not in first}
        # What B's lists place in packs the folder did not have: the new chunks' packed bytes.
        new_packs = {n[:-5] for n in added if n.endswith('.pack')}
        new_packed = new_bytes = 0
        for f in self.listed('1.0.0.2')['Files']:
            self.assertEqual(assemble(self.out, f), read(f'{b}/{f["Path"]}'), f['Path'])
            _, _, _, chunks = read_chunk_list(self.out, read(f'{self.out}/chunks/{f["Chunks"]["Sha256"]}.list'))
            for _, length, pack, _, packed in chunks:
                if pack in new_packs:
                    new_packed, new_bytes = new_packed + packed, new_bytes + length
        self.assertGreater(new_packed, 0)
        self.assertLessEqual(sum(added.values()), 1.1 * new_packed, (added, new_packed))
        # About the changed bytes: 2.25 MB changed, and at most the two chunks around each of the
        # three edits (a chunk is at most 256 KiB); fixed-size blocks would add all after the insertion.
        self.assertLess(new_bytes, 2250000 + 3 * 2 * 262144, r.stdout)
        self.assertIn('chunks    ', r.stdout)
        v = self.verify()
        self.assertEqual(v.returncode, 0, v.stderr)
        self.assertIn('chunks    6 of 6 files', v.stdout)
        # The same build once more: nothing new.
        self.make(b)
        self.assertEqual(len(self.chunk_files()), len(first) + len(added))

    def test_verify_finds_every_chunk_that_is_not_as_listed(self):
        self.make(self.build('1.0.0.1', self.big))
        entry = {f['Path']: f for f in self.listed('1.0.0.1')['Files']}['data/big.pak']
        list_path = f'{self.out}/chunks/{entry["Chunks"]["Sha256"]}.list'
        _, _, segments, chunks = read_chunk_list(self.out, read(list_path))
        pack_path = f'{self.out}/chunks/{chunks[5][2]}.pack'
        segment_pack = f'{self.out}/chunks/{segments[0][2]}.pack'

        def flip(path, at):
            b = bytearray(read(path))
            b[at] ^= 0x40
            write(path, bytes(b))

        cases = [
            ('a byte of a chunk', lambda: flip(pack_path, chunks[5][3] + 7), 'does not unpack to its SHA-256'),
            ('the pack cut short', lambda: os.truncate(pack_path, chunks[5][3]), 'is not the'),
            ('the pack longer', lambda: write(pack_path, saved[pack_path] + b'x'), 'is not the'),
            ('the pack missing', lambda: os.remove(pack_path), 'is missing'),
            ('the chunk list missing', lambda: os.remove(list_path), 'is missing'),
            ('the chunk list changed', lambda: flip(list_path, 40), 'differs from the length and SHA-256'),
            ('a segment changed', lambda: flip(segment_pack, segments[0][3] + 50), 'a segment of it is not'),
        ]
        saved = {p: read(p) for p in (list_path, pack_path, segment_pack)}
        for name, spoil, reason in cases:
            with self.subTest(name):
                for p, b in saved.items():
                    write(p, b)
                spoil()
                r = self.verify()
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn('data/big.pak', r.stderr)
                self.assertIn(reason, r.stderr)

    def test_prune_removes_what_no_kept_publication_needs(self):
        self.make(self.build('1.0.0.1', self.big))
        first = self.chunk_files()
        # Nothing of the first build's packs is in the second.
        self.make(self.build('1.0.0.2', os.urandom(3 << 20), {'data/text.tbl': b'other', 'Zorvik.exe': b'MZ 2'}))
        # Every publication in the folder is kept: nothing goes.
        r = run('prune', '--dir', self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(set(first) <= set(self.chunk_files()))
        # Only the newest kept: the first build's list, package and the pack of its large file go.
        r = run('prune', '--dir', self.out, '--keep', '1')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(f'{self.out}/Zorvik-1.0.0.1.files.json'))
        self.assertFalse(os.path.exists(f'{self.out}/Zorvik-1.0.0.1.7z'))
        left = self.chunk_files()
        self.assertLess(sum(left.values()), (3 << 20) * 1.01)
        self.assertFalse({n for n in first if n.endswith('.pack')} & set(left))
        v = self.verify()
        self.assertEqual(v.returncode, 0, v.stderr)
        # A chunk list a kept publication names is missing: nothing is removed.
        lst = self.listed('1.0.0.2')['Files'][0]['Chunks']['Sha256']
        os.remove(f'{self.out}/chunks/{lst}.list')
        before = self.chunk_files()
        r = run('prune', '--dir', self.out)
        self.assertEqual(r.returncode, 1)
        self.assertIn('missing or damaged', r.stderr)
        self.assertEqual(self.chunk_files(), before)


def genkey(path, *extra):
    subprocess.run(['openssl', 'genpkey', '-algorithm', 'ed25519', *extra, '-out', path], check=True,
                   capture_output=True)
    os.chmod(path, 0o600)


def sign_b64(key_file, data):
    with tempfile.TemporaryDirectory() as t:
        write(f'{t}/data', data)
        sig = subprocess.run(['openssl', 'pkeyutl', '-sign', '-rawin', '-inkey', key_file, '-in', f'{t}/data'],
                             capture_output=True, check=True).stdout
    return base64.b64encode(sig).decode()


def utc(seconds):
    return time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(seconds))


class Keys(Base):
    """The private key and its passphrase: owner-only files or the environment, never a terminal,
    and nothing published unless the signature verified."""

    def make_detached(self, *extra):
        return subprocess.run([TOOL, 'make', '--old', self.old, '--new', self.new, '--notes', self.notes,
                               '--base-url', 'https://cdn.example/zorvik/', '--out', self.out, *extra],
                              capture_output=True, text=True, stdin=subprocess.DEVNULL, start_new_session=True)

    def test_key_readable_by_others_is_refused_and_nothing_is_published(self):
        genkey(self.key)
        for mode in (0o640, 0o604):
            with self.subTest(oct(mode)):
                os.chmod(self.key, mode)
                r = self.make_detached('--key', self.key)
                self.assertEqual(r.returncode, 1)
                self.assertIn('may be read by other users', r.stderr)
                self.assertFalse(os.path.exists(self.out))
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith('.zorvik-publish')], [])

    def test_encrypted_key_takes_its_passphrase_from_a_file_or_the_environment(self):
        genkey(self.key, '-aes-256-cbc', '-pass', 'pass:sesame')
        pub = openssl_public_b64_pass(self.key, 'sesame')
        pass_file = os.path.join(self.dir, 'pass')
        write(pass_file, 'sesame\n')
        os.chmod(pass_file, 0o600)
        wrong = os.path.join(self.dir, 'wrong')
        write(wrong, 'open up\n')
        os.chmod(wrong, 0o600)
        cases = [
            ('no passphrase', [], {}, 'encrypted; give its passphrase'),
            ('wrong passphrase', ['--key-pass-file', wrong], {}, 'passphrase does not open'),
            ('variable not set', ['--key-pass-env', 'ZK_NO_SUCH_VAR'], {}, 'ZK_NO_SUCH_VAR'),
            ('passphrase file others may read', ['--key-pass-file', pass_file], {'mode': 0o644}, 'other users'),
            ('from a file', ['--key-pass-file', pass_file], {}, None),
            ('from the environment', ['--key-pass-env', 'ZK_PASS'], {}, None),
        ]
        os.environ['ZK_PASS'] = 'sesame'
        for name, extra, how, error in cases:
            with self.subTest(name):
                shutil.rmtree(self.out, ignore_errors=True)
                os.chmod(pass_file, how.get('mode', 0o600))
                r = self.make_detached('--key', self.key, *extra)
                if error:
                    self.assertEqual(r.returncode, 1, r.stdout)
                    self.assertIn(error, r.stderr)
                    self.assertNotIn('not an Ed25519', r.stderr)
                    self.assertFalse(os.path.exists(self.out))
                else:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertTrue(openssl_verifies_pub(pub, f'{self.out}/update.json',
                                                         read(f'{self.out}/update.json.sig', 'r').strip()))

    def test_a_failed_signature_leaves_the_published_folder_as_it_was(self):
        self.assertEqual(self.make().returncode, 0)
        before = tree(self.out)
        write(f'{self.new}/versionConfig.dat', '1.0.5.0')
        write(f'{self.new}/data/a.pak', b'newer pak')
        os.chmod(self.key, 0o644)
        r = self.make('--archive', 'next.7z')
        self.assertEqual(r.returncode, 1)
        self.assertEqual(tree(self.out), before)
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith('.zorvik-publish')], [])


def openssl_public_b64_pass(key_file, passphrase):
    der = subprocess.run(['openssl', 'pkey', '-in', key_file, '-passin', 'pass:' + passphrase, '-pubout',
                          '-outform', 'DER'], capture_output=True, check=True).stdout
    return base64.b64encode(der[-32:]).decode()


def openssl_verifies_pub(pub_b64, data_file, sig_b64):
    with tempfile.TemporaryDirectory() as t:
        der = bytes.fromhex('302a300506032b6570032100') + base64.b64decode(pub_b64)
        write(f'{t}/pub.der', der)
        write(f'{t}/sig', base64.b64decode(sig_b64))
        r = subprocess.run(['openssl', 'pkeyutl', '-verify', '-pubin', '-keyform', 'DER', '-inkey', f'{t}/pub.der',
                            '-rawin', '-in', data_file, '-sigfile', f'{t}/sig'], capture_output=True)
        return r.returncode == 0


class Resign(Base):
    def test_new_expiry_and_next_sequence_without_a_new_build(self):
        self.assertEqual(self.make('--sequence', '5000000000', '--valid-days', '2', '--accept-lockout-risk').returncode, 0)
        before = json.loads(read(f'{self.out}/update.json'))
        archive = read(f'{self.out}/Zorvik-1.0.4.0.7z')
        pub = openssl_public_b64(self.key)
        r = run('resign', '--dir', self.out, '--key', self.key, '--valid-days', '60')
        self.assertEqual(r.returncode, 0, r.stderr)
        after = json.loads(read(f'{self.out}/update.json'))
        self.assertEqual(after['Data'].pop('Sequence'), 5000000001)
        expires = calendar.timegm(time.strptime(after['Data'].pop('Expires'), '%Y-%m-%dT%H:%M:%SZ'))
        self.assertLessEqual(abs(expires - time.time() - 60 * 86400), 60)
        for k in ('Sequence', 'Expires'):
            before['Data'].pop(k)
        self.assertEqual(after, before)
        self.assertEqual(read(f'{self.out}/Zorvik-1.0.4.0.7z'), archive)
        self.assertTrue(openssl_verifies(self.key, f'{self.out}/update.json',
                                         read(f'{self.out}/update.json.sig', 'r').strip()))
        ok = run('verify', '--dir', self.out, '--public-key', pub, '--seen-sequence', '5000000000')
        self.assertEqual(ok.returncode, 0, ok.stderr)
        # A sequence from the past: launchers that saw the newer would refuse it, so resign never
        # lowers, whatever it is told.
        published = read(f'{self.out}/update.json')
        for extra in ([], ['--accept-lockout-risk']):
            r = run('resign', '--dir', self.out, '--key', self.key, '--sequence', '7', *extra)
            self.assertEqual(r.returncode, 1, r.stdout)
            self.assertIn('below the published 5000000001', r.stderr)
            self.assertEqual(read(f'{self.out}/update.json'), published)
        # verify given the folder it publishes over reads the sequence players hold from it.
        over = os.path.join(self.dir, 'live')
        shutil.copytree(self.out, over)
        data = json.loads(published)
        data['Data']['Sequence'] = 5000000002
        write(f'{over}/update.json', json.dumps(data))
        stale = run('verify', '--dir', self.out, '--public-key', pub, '--over', over)
        self.assertEqual(stale.returncode, 1)
        self.assertIn('below the highest', stale.stderr)
        data['Data']['Sequence'] = 5000000001
        write(f'{over}/update.json', json.dumps(data))
        self.assertEqual(run('verify', '--dir', self.out, '--public-key', pub, '--over', over).returncode, 0)
        # ... and the key a published retirement retired.
        data['Data']['RetireKey'] = pub
        write(f'{over}/update.json', json.dumps(data))
        retired = run('verify', '--dir', self.out, '--public-key', pub, '--over', over)
        self.assertEqual(retired.returncode, 1)
        self.assertIn('which a backup-signed manifest retired', retired.stderr)


class ShortValidity(Base):
    def test_verify_refuses_a_manifest_about_to_expire_unless_told(self):
        self.assertEqual(self.make('--valid-days', '1').returncode, 0)
        pub = openssl_public_b64(self.key)
        r = run('verify', '--dir', self.out, '--public-key', pub)
        self.assertEqual(r.returncode, 1)
        self.assertIn('is less than 7 days away', r.stderr)
        self.assertEqual(run('verify', '--dir', self.out, '--public-key', pub, '--min-days', '0').returncode, 0)


class Sequence(Base):
    """make and resign against the sequence the output folder has published and the clock."""

    def published(self):
        return json.loads(read(f'{self.out}/update.json'))['Data']['Sequence']

    def test_lower_or_far_ahead_only_with_the_risk_named(self):
        now = int(time.time())
        self.assertEqual(self.make('--sequence', str(now + 3600)).returncode, 0)
        cases = [
            # (extra options of make, refused without the risk option, refusal names)
            ('a lower one', ['--sequence', str(now - 10)], 'below the published'),
            ('more than a day ahead', ['--sequence', str(now + 2 * 86400)], 'more than a day ahead'),
            ('the maximum', ['--sequence', str(2**64 - 1)], 'more than a day ahead'),
        ]
        for name, extra, says in cases:
            with self.subTest(name):
                before = tree(self.out)
                r = self.make(*extra)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(says, r.stderr)
                self.assertIn('--accept-lockout-risk', r.stderr)
                self.assertEqual(tree(self.out), before)
        # By default one above the published sequence while that is ahead of the clock.
        self.assertEqual(self.make().returncode, 0)
        self.assertEqual(self.published(), now + 3601)
        # Named, the risk is taken; then the maximum cannot rise, only a retirement starts again.
        r = self.make('--sequence', str(2**64 - 1), '--accept-lockout-risk')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.published(), 2**64 - 1)
        for cmd in (lambda: self.make(), lambda: run('resign', '--dir', self.out, '--key', self.key)):
            r = cmd()
            self.assertEqual(r.returncode, 1)
            self.assertIn('cannot rise any more', r.stderr)
            self.assertIn('--retire', r.stderr)
        backup = os.path.join(self.dir, 'backup.key')
        genkey(backup)
        r = run('resign', '--dir', self.out, '--key', backup, '--retire', openssl_public_b64(self.key))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertLessEqual(abs(self.published() - time.time()), 60)
        self.assertEqual(json.loads(read(f'{self.out}/update.json'))['Data']['RetireKey'], openssl_public_b64(self.key))


class Status(Base):
    def test_sequence_expiry_days_left_and_the_warning(self):
        self.assertEqual(self.make('--sequence', '1700000000', '--valid-days', '10').returncode, 0)
        m = json.loads(read(f'{self.out}/update.json'))
        m['Data']['Expires'] = utc(time.time() + 10 * 86400 - 3600)
        write(f'{self.out}/update.json', json.dumps(m))
        r = run('status', '--dir', self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn('sequence   1700000000\n', r.stdout)
        self.assertRegex(r.stdout, r'expires    \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \(9 days left\)')
        self.assertIn('-DZORVIK_MIN_SEQUENCE=1700000000 ', r.stdout)
        cases = [
            ('within the warning days', ['--warn-days', '10'], None, 3, 'expires within'),
            ('outside them', ['--warn-days', '9'], None, 0, ''),
            ('expired', [], -1, 3, 'has expired'),
            ('no expiry', [], 'none', 3, 'has no expiry'),
            ('no manifest', [], 'gone', 1, 'no manifest'),
        ]
        for name, extra, expires, code, says in cases:
            with self.subTest(name):
                if expires is not None:
                    m = json.loads(read(f'{self.out}/update.json'))
                    if expires == 'none':
                        del m['Data']['Expires']
                    elif expires != 'gone':
                        m['Data']['Expires'] = utc(time.time() + expires * 86400)
                    write(f'{self.out}/update.json', json.dumps(m))
                    if expires == 'gone':
                        os.remove(f'{self.out}/update.json')
                r = run('status', '--dir', self.out, *extra)
                self.assertEqual(r.returncode, code, r.stdout + r.stderr)
                self.assertIn(says, r.stderr)


class TrustTable(Base):
    """The launcher's table of signed manifests (tests/common/trust_cases.json), through verify."""

    def test_verify_reads_each_case_as_the_launcher_does(self):
        cases = json.loads(read(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'common',
                                             'trust_cases.json')))['cases']
        keys = {}
        for name in ('publisher', 'backup', 'other'):
            keys[name] = os.path.join(self.dir, name + '.key')
            genkey(keys[name])
        self.key = keys['publisher']
        self.assertEqual(self.make().returncode, 0)
        made = json.loads(read(f'{self.out}/update.json'))
        pubs = {n: openssl_public_b64(k) for n, k in keys.items()}
        now = time.time()
        for c in cases:
            with self.subTest(c['name']):
                self.assertFalse(not c['accept'] and c.get('verify', False), 'verify must refuse what launchers refuse')
                m = json.loads(json.dumps(made))
                m['Code'] = c.get('code', 0)
                data = m['Data']
                data.update(Sequence=100, Expires=utc(now + 30 * 86400), Target='zorvik/win/live')
                for k, v in c.get('data', {}).items():
                    holder, name = member_at(data, k)
                    if v is None:
                        del holder[name]
                    elif k == 'Expires':
                        holder[name] = utc(now + int(v) * 86400)
                    else:
                        holder[name] = keyword(v, holder, name, pubs)
                raw = []
                for k, v in c.get('raw', {}).items():
                    holder, name = member_at(data, k)
                    raw.append((f'"@raw{len(raw)}@"', v.replace('$value', json.dumps(holder[name], ensure_ascii=False))))
                    holder[name] = f'@raw{len(raw) - 1}@'
                text = json.dumps(m, ensure_ascii=False)
                for placeholder, value in raw:
                    text = text.replace(placeholder, value, 1)
                text = (b'\xef\xbb\xbf' if c.get('body') == 'bom' else b'') + text.encode()
                body = c.get('body', 'plain')
                pad = {'oversize': (1 << 20) + 1, 'gzip-bomb': 64 << 20, 'gzip-fits': (1 << 20) - 10}.get(body, 0)
                text += b' ' * max(0, pad - len(text))
                write(f'{self.out}/update.json', text)
                sig = sign_b64(keys[c['signer']], text)
                if body == 'sig-oversize':
                    sig += '\r\n' + ' ' * 1024
                write(f'{self.out}/update.json.sig', sig)
                args = ['verify', '--dir', self.out, '--public-key', pubs['publisher'], '--backup-key', pubs['backup']]
                # A build's minimum is, to the publisher, a sequence players have seen.
                if 'seen' in c or 'minimum' in c:
                    args += ['--seen-sequence', str(max(c.get('seen', 0), c.get('minimum', 0)))]
                if c.get('retired'):
                    args += ['--retired-key', pubs['publisher']]
                r = run(*args)
                self.assertEqual(r.returncode == 0, c.get('verify', c['accept']), r.stdout + r.stderr)
                if 'says' in c:
                    self.assertIn(c['says'], r.stderr)


def member_at(data, path):
    """What holds the member at a path into Data ("Files.Url", "Deltas.0.From") and its key there."""
    *outer, last = [int(p) if p.isdigit() else p for p in path.split('.')]
    for p in outer:
        data = data[p]
    return data, last


def keyword(v, holder, name, pubs):
    """A keyword of the table as this side spells it."""
    if not isinstance(v, str):
        return v
    if v == '$http':
        return 'http' + holder[name][5:]
    if v == '$upper':
        return holder[name].upper()
    return {'$current': pubs['publisher'], '$backup': pubs['backup']}.get(v, v)


if __name__ == '__main__':
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
