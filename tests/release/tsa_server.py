#!/usr/bin/env python3
"""A local RFC 3161 time-stamp server for the signing test: answers each POSTed query with
`openssl ts -reply`, signed by the test TSA certificate.
    tsa_server.py DIR PORT_FILE   (DIR holds tsa.cnf, tsa.pem, tsa.key, ca.pem; prints nothing)"""
import http.server
import os
import subprocess
import sys
import tempfile

folder, port_file = sys.argv[1], sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        with tempfile.TemporaryDirectory() as t:
            with open(os.path.join(t, 'q'), 'wb') as f:
                f.write(query)
            r = subprocess.run(['openssl', 'ts', '-reply', '-config', 'tsa.cnf', '-queryfile', os.path.join(t, 'q'),
                                '-signer', 'tsa.pem', '-inkey', 'tsa.key', '-chain', 'ca.pem',
                                '-out', os.path.join(t, 'r')], capture_output=True, cwd=folder)
            body = b''
            if r.returncode == 0:
                with open(os.path.join(t, 'r'), 'rb') as f:
                    body = f.read()
        self.send_response(200 if body else 500)
        self.send_header('Content-Type', 'application/timestamp-reply')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
with open(port_file + '.tmp', 'w') as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + '.tmp', port_file)
server.serve_forever()
