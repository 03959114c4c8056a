"""Reads a compound file with xlrd's container reader and writes each named stream to a file.

usage: container_streams.py FILE OUTPUT_PREFIX NAME...
Writes OUTPUT_PREFIX + NAME for each stream; exits 1 with a message when one is missing.
"""
import sys

import xlrd.compdoc

path, prefix, names = sys.argv[1], sys.argv[2], sys.argv[3:]
with open(path, "rb") as f:
    data = f.read()
messages = open(prefix + "log", "w")
doc = xlrd.compdoc.CompDoc(data, logfile=messages)
for name in names:
    stream = doc.get_named_stream(name)
    if stream is None:
        print("no stream named", name)
        sys.exit(1)
    with open(prefix + name, "wb") as out:
        out.write(stream)
