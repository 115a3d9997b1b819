#!/usr/bin/env python3
"""Lists the X.509 certificates held in a binary (zk_net.dll embeds its trusted roots as DER) and
fails when one is not in the system's CA bundle: a build that trusts a test root is no release.
    embedded_roots.py BINARY BUNDLE.pem
Prints the number of certificates found and the subject of each one the bundle lacks."""
import hashlib
import re
import ssl
import subprocess
import sys


def der_length(data, pos):
    """(content start, end) of the DER element at pos, or None."""
    if pos + 2 > len(data):
        return None
    n = data[pos + 1]
    if n < 0x80:
        return pos + 2, pos + 2 + n
    n &= 0x7F
    if n == 0 or n > 3 or pos + 2 + n > len(data):
        return None
    length = int.from_bytes(data[pos + 2:pos + 2 + n], 'big')
    return pos + 2 + n, pos + 2 + n + length


def certificates(data):
    """Every SEQUENCE { SEQUENCE tbs, SEQUENCE algorithm, BIT STRING } that exactly fills itself."""
    for m in re.finditer(rb'\x30\x82', data):
        outer = der_length(data, m.start())
        if not outer or outer[1] > len(data):
            continue
        parts, pos = [], outer[0]
        while pos < outer[1] and len(parts) < 4:
            if data[pos] not in (0x30, 0x03):
                break
            inner = der_length(data, pos)
            if not inner or inner[1] > outer[1]:
                break
            parts.append(data[pos])
            pos = inner[1]
        if pos == outer[1] and parts == [0x30, 0x30, 0x03]:
            yield data[m.start():outer[1]]


def without_signature(data):
    """The image without its Authenticode certificate table, whose certificates (the signer's chain,
    the time stamp's) are no trusted roots."""
    if data[:2] != b'MZ':
        return data
    pe = int.from_bytes(data[0x3C:0x40], 'little')
    opt = pe + 24
    magic = int.from_bytes(data[opt:opt + 2], 'little')
    directories = opt + (96 if magic == 0x10B else 112)
    offset = int.from_bytes(data[directories + 32:directories + 36], 'little')
    size = int.from_bytes(data[directories + 36:directories + 40], 'little')
    return data[:offset] + data[offset + size:] if offset and size else data


def main():
    binary, bundle = sys.argv[1], sys.argv[2]
    data = without_signature(open(binary, 'rb').read())
    pem = open(bundle, encoding='ascii', errors='replace').read()
    known = {hashlib.sha256(ssl.PEM_cert_to_DER_cert(b)).digest()
             for b in re.findall(r'-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----', pem, re.S)}
    found = {hashlib.sha256(c).digest(): c for c in certificates(data)}
    foreign = [c for d, c in found.items() if d not in known]
    print(f'{len(found)} certificates in {binary}, {len(foreign)} not in {bundle}')
    for c in foreign:
        subject = subprocess.run(['openssl', 'x509', '-inform', 'DER', '-noout', '-subject'], input=c,
                                 capture_output=True).stdout.decode(errors='replace').strip()
        print(f'  not a system root: {subject or "(unreadable)"}')
    # No certificate at all means the scan failed, not that the build is clean.
    sys.exit(0 if found and not foreign else 1)


if __name__ == '__main__':
    main()
