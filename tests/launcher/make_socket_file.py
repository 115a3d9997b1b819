"""Leaves a Unix socket file at the given path: nginx cannot open it and answers 500."""
import os
import socket
import sys

path = sys.argv[1]
os.makedirs(os.path.dirname(path), exist_ok=True)
if os.path.lexists(path):
    os.remove(path)
socket.socket(socket.AF_UNIX).bind(path)
