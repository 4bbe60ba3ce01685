"""What the tool's end-to-end tests share: the register's fields, running
vardello-tool, CSV as the tool writes it, and a test case that works in a
fresh folder.

The test scripts set TOOL from their first argument before the tests run.
"""

import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

TOOL = None

FIELDS = [("SENDDATE", "D", 8), ("REFERENCE", "C", 30), ("TYPE", "C", 9), ("SENDWAYS", "C", 8),
          ("ITEMS", "C", 15), ("FROM", "C", 20), ("DESCRIPT", "C", 60), ("ASSIGNTO", "C", 20)]
NAMES = [f[0] for f in FIELDS]


def run(*args, cwd=None):
    return subprocess.run([TOOL, *args], cwd=cwd, capture_output=True)


def csv_field(b):
    if any(c in b for c in b',"\r\n'):
        return b'"' + b.replace(b'"', b'""') + b'"'
    return b


def csv_bytes(rows):
    return b"".join(b",".join(csv_field(f) for f in row) + b"\r\n" for row in rows)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def digest(path):
    return hashlib.sha256(read_bytes(path)).hexdigest()


class ToolCase(unittest.TestCase):
    folder_prefix = "vardello-tool-"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix=self.folder_prefix)
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def tool(self, *args):
        """Runs the tool and requires success with nothing on standard error."""
        r = run(*args, cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr.decode("latin-1"))
        self.assertEqual(r.stderr, b"")
        return r.stdout

    def tool_fails(self, *args, code=1):
        """Runs the tool, requires failure with one line on standard error."""
        r = run(*args, cwd=self.dir)
        self.assertEqual(r.returncode, code, (r.stdout, r.stderr))
        err = r.stderr.decode("latin-1")
        self.assertTrue(err.endswith("\n") and err.count("\n") == 1, repr(err))
        self.assertTrue(err.startswith("vardello-tool"), err)
        return err

    def export_rows(self, *args):
        out = self.tool("export", *args)
        self.assertTrue(out.endswith(b"\r\n"))
        return out
