"""Prints where, under the prefix given, this interpreter finds packages,
relative to the prefix.

A directory of its sys.path under the prefix's lib directories comes first
(Debian's /usr/lib/python3/dist-packages for /usr, its
/usr/local/lib/python3.X/dist-packages for /usr/local); for any other
prefix, the site-packages of the standard layout, which the interpreter
searches as a virtual environment, as PYTHONUSERBASE (~/.local) or on
PYTHONPATH.
"""
import os
import sys
import sysconfig

prefix = os.path.abspath(sys.argv[1])
for directory in sys.path:
    relative = os.path.relpath(directory, prefix) if directory else os.pardir
    if relative.startswith("lib") and os.path.basename(directory) in ("site-packages", "dist-packages"):
        break
else:
    layout = sysconfig.get_path("platlib", "posix_prefix", {"base": prefix, "platbase": prefix})
    relative = os.path.relpath(layout, prefix)
print(relative)
