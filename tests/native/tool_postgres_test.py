"""vardello-tool export --postgres against a real PostgreSQL 15 server.

The script starts itself again under Debian's pg_virtualenv, which creates a
throwaway cluster (in a temporary folder, also when run as root), runs the
tests with the PG* variables pointing at it, and drops it. The scripts the
tool writes are run by psql; what arrived is read back with COPY ... TO STDOUT
and compared with the tool's CSV export. Without pg_virtualenv or psql the test
fails and says what to install.

Usage: tool_postgres_test.py PATH/TO/vardello-tool [unittest options]
"""

import csv
import datetime
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import unittest

import tool_case
from tool_case import NAMES, csv_bytes, run

INSIDE = "VARDELLO_POSTGRES_CLUSTER"


def start_cluster(script=__file__):
    """Runs `script` (this one unless given) again inside a throwaway cluster,
    with the same arguments; returns its exit code."""
    missing = [c for c in ("pg_virtualenv", "psql") if shutil.which(c) is None]
    if missing or not os.path.exists("/usr/lib/postgresql/15/bin/postgres"):
        print("tool_postgres_test: the PostgreSQL 15 server and client are needed (missing: %s); "
              "scripts/install-deps installs postgresql-15 and postgresql-common"
              % ", ".join(missing or ["postgresql-15"]), file=sys.stderr)
        return 1
    # pg_virtualenv would take a PGPORT of the caller's for its cluster.
    env = {k: v for k, v in os.environ.items() if not k.startswith("PG")}
    env[INSIDE] = "1"
    # -t keeps the cluster in a temporary folder even for root, so that runs
    # never meet in /etc/postgresql; UTF-8 whatever the caller's locale.
    return subprocess.run(
        ["pg_virtualenv", "-t", "-v", "15", "-c", "--locale=C.UTF-8 --encoding=UTF8",
         sys.executable, os.path.abspath(script), *sys.argv[1:]], env=env).returncode


def psql(*args, stdin=None):
    """Runs psql (no startup file, stop at the first error); returns its
    standard output and requires success with nothing on standard error."""
    r = subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", *args], input=stdin,
                       capture_output=True)
    if r.returncode != 0 or r.stderr:
        raise AssertionError("psql %r: exit %d, %r" % (args, r.returncode, r.stderr))
    return r.stdout


def sql(statement):
    return psql("-At", "-c", statement).decode().removesuffix("\n")


COPY_ESCAPES = {"t": "\t", "n": "\n", "r": "\r", "b": "\b", "f": "\f", "v": "\v", "\\": "\\"}


def copy_rows(name, columns="*"):
    """The rows of table `name` by record number, read with COPY in text format:
    a list of lists of str, None for NULL."""
    data = psql("-c", "COPY (SELECT %s FROM %s ORDER BY record_number) TO STDOUT"
                % (columns, name)).decode("utf-8")
    rows = []
    for line in data.split("\n")[:-1]:
        rows.append([None if f == "\\N" else
                     re.sub(r"\\(.)", lambda m: COPY_ESCAPES[m.group(1)], f)
                     for f in line.split("\t")])
    return rows


def versions(name):
    """Record number -> (xmin, xmax): a row that an update rewrote has a new
    xmin, a row that a statement locked a new xmax."""
    return {n: (xmin, xmax) for n, xmin, xmax in (line.split("|") for line in sql(
        "SELECT record_number, xmin, xmax FROM %s" % name).splitlines())}


class PostgresCase(tool_case.ToolCase):
    folder_prefix = "vardello-postgres-"

    def publish(self, table, name, *options):
        """Pipes the tool's script into psql; returns psql's one line of output."""
        script = self.tool("export", table, "--postgres", name, *options)
        return psql(stdin=script).decode()

    def csv_rows(self, table):
        """The tool's CSV export as text rows (Windows ANSI decoded)."""
        text = self.tool("export", table).decode("cp1252")
        return list(csv.reader(io.StringIO(text, newline="")))[1:]

    def columns(self, name):
        schema, _, table = name.rpartition(".")
        return sql("SELECT column_name, data_type, numeric_precision, numeric_scale "
                   "FROM information_schema.columns WHERE table_schema = '%s' AND "
                   "table_name = '%s' ORDER BY ordinal_position"
                   % (schema or "public", table)).splitlines()


class RegisterTest(PostgresCase):
    def check_against_csv(self, table, name):
        expected = self.csv_rows(table)
        rows = copy_rows(name)
        self.assertEqual(len(rows), len(expected))
        for n, (row, fields) in enumerate(zip(rows, expected), 1):
            self.assertEqual(row[:2], [str(n), "f"])
            # A date column is NULL for no date; texts are never NULL.
            self.assertEqual([v if v is not None else "" for v in row[2:]], fields, n)
            self.assertEqual(row[2] is None, fields[0] == "")
            self.assertNotIn(None, row[3:])
        return rows

    def test_publish_amend_add_and_publish_again(self):
        self.tool("create", "reg")
        self.tool("generate", "reg", "3000", "--seed", "22")
        self.assertEqual(self.publish("reg", "Register"), "3000 inserted, 0 updated, 0 unchanged\n")
        self.assertEqual(self.columns("register"), [
            "record_number|bigint|64|0", "record_deleted|boolean||", "senddate|date||",
            *("%s|text||" % n.lower() for n in NAMES[1:])])
        before = self.check_against_csv("reg", "register")
        stamps = versions("register")

        # Three records amended (an accented text, no date, an empty text),
        # one set to the value it has, two appended.
        self.tool("set", "reg", "7", b"DESCRIPT=R\xe9clamation \x80 10")
        self.tool("set", "reg", "1500", "SENDDATE=")
        self.tool("set", "reg", "3000", "FROM=")
        self.tool("set", "reg", "10", "TYPE=" + before[9][4])
        self.tool("generate", "reg", "2", "--seed", "5")
        self.assertEqual(self.publish("reg", "register"),
                         "2 inserted, 3 updated, 2997 unchanged\n")
        after = self.check_against_csv("reg", "register")
        self.assertEqual(after[6][8], "R\u00e9clamation \u20ac 10")
        self.assertEqual((after[1499][2], after[2999][7]), (None, ""))
        changed = versions("register")
        self.assertEqual(sorted(int(n) for n in changed if changed[n] != stamps.get(n)),
                         [7, 1500, 3000, 3001, 3002])

        # Published again without a change: no row is written, or even locked.
        self.assertEqual(self.publish("reg", "register"),
                         "0 inserted, 0 updated, 3002 unchanged\n")
        self.assertEqual(versions("register"), changed)
        self.assertEqual(copy_rows("register"), after)

        # Rows changed or removed in PostgreSQL are put back as the register has them.
        psql("-c", "DELETE FROM register WHERE record_number = 42",
             "-c", "UPDATE register SET descript = 'edited', record_deleted = true "
                   "WHERE record_number = 43")
        self.assertEqual(self.publish("reg", "register"),
                         "1 inserted, 1 updated, 3000 unchanged\n")
        self.assertEqual(copy_rows("register"), after)


class ConcurrentTest(PostgresCase):
    def test_two_publications_at_once_both_succeed(self):
        self.tool("create", "reg")
        self.tool("generate", "reg", "300")
        self.assertEqual(self.publish("reg", "together"), "300 inserted, 0 updated, 0 unchanged\n")
        self.tool("generate", "reg", "2", "--seed", "3")
        self.tool("set", "reg", "1", "DESCRIPT=amended")
        self.write("publish.sql", self.tool("export", "reg", "--postgres", "together"))

        # A third session holds the table until both publications wait for it,
        # so that they run at the same time when it lets go.
        holder = subprocess.Popen(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        holder.stdin.write(b"BEGIN;\nLOCK TABLE together IN SHARE ROW EXCLUSIVE MODE;\n"
                           b"\\echo locked\n")
        holder.stdin.flush()
        self.assertEqual(holder.stdout.readline(), b"locked\n")
        publications = []
        for _ in range(2):
            with open(self.path("publish.sql"), "rb") as script:
                publications.append(subprocess.Popen(["psql", "-X", "-q"], stdin=script,
                                                     stdout=subprocess.PIPE,
                                                     stderr=subprocess.PIPE))
        deadline = time.monotonic() + 60
        waiting = ""
        while waiting != "2" and time.monotonic() < deadline:
            waiting = sql("SELECT count(*) FROM pg_locks WHERE NOT granted "
                          "AND relation = 'together'::regclass")
            time.sleep(0.05)
        self.assertEqual(waiting, "2", "publications waiting for the table")
        holder.communicate(b"COMMIT;\n")

        results = sorted(p.communicate() + (p.returncode,) for p in publications)
        self.assertEqual(results, [
            (b"0 inserted, 0 updated, 302 unchanged\n", b"", 0),
            (b"2 inserted, 1 updated, 299 unchanged\n", b"", 0),
        ])


# Texts that break careless quoting: COPY's delimiters and escapes, a line
# holding just "\." (the end of COPY data), SQL quotes and comments, and
# Windows-1252 letters and signs beyond ASCII.
HOSTILE = [
    b"tab\there",
    b"two\nlines",
    b"cr\ronly",
    b"crlf\r\nend",
    b"back\\slash\\",
    b"\\.",
    b"before\n\\.\nafter",
    b"\\N",
    b"'); DROP TABLE x; --",
    b'say "hi", then go',
    b"Caf\xe9 M\xfcller \x80 \x8a\x9c \xbd",
    b"  leading, trailing  ",
    b"",
    b"\\\\\t\\t\\n",
]


class HostileTextTest(PostgresCase):
    def test_texts_arrive_byte_exact_as_utf8(self):
        self.tool("create", "h")
        rows = [[b"2024-01-05", b"R%d" % i, b"In Bound", b"Fax", b"Letter", b"x", text, b"y"]
                for i, text in enumerate(HOSTILE)]
        # The same texts in the other text fields, where they fit.
        rows += [[b"", text[:30], b"Out Bound", b"Postal", b"Card", text[:20], b"", text[:20]]
                 for text in HOSTILE]
        self.write("in.csv", csv_bytes([[n.encode() for n in NAMES]] + rows))
        self.tool("import", "h", "in.csv")
        psql("-c", "CREATE TABLE x (i integer)")

        self.assertEqual(self.publish("h", "hostile"),
                         "%d inserted, 0 updated, 0 unchanged\n" % len(rows))
        arrived = copy_rows("hostile")
        for got, row in zip(arrived, rows):
            with self.subTest(row):
                expected = [v.decode("cp1252").rstrip(" ") for v in row[1:]]
                self.assertEqual(got[3:], expected)
        # Byte for byte: the server's own UTF-8 of a text.
        self.assertEqual(sql("SELECT encode(convert_to(descript, 'UTF8'), 'hex') FROM hostile "
                             "WHERE record_number = 11"),
                         "Caf\u00e9 M\u00fcller \u20ac \u0160\u0153 \u00bd".encode().hex())
        self.assertEqual(sql("SELECT count(*) FROM x"), "0")
        self.assertEqual(self.publish("h", "hostile"),
                         "0 inserted, 0 updated, %d unchanged\n" % len(rows))


class CodePageTest(PostgresCase):
    """Tables in 1251 and 1250 arrive with their letters, every one of them."""

    def test_cyrillic_and_central_european_letters_arrive_as_themselves(self):
        for code_page, name, origin, descript in [
                ("1251", "ru", "Почта России",
                 "Письмо ЃЌЏђќ Ёё"),
                ("1250", "pl", "Urząd Skarbowy Łódź",
                 "Pismo ŤŹť żółw")]:
            with self.subTest(code_page):
                self.tool("create", name, "--code-page", code_page)
                self.write("in.csv", csv_bytes([[n.encode() for n in NAMES], [
                    b"2024-03-01", b"", b"In Bound", b"Postal", b"Letter",
                    origin.encode(), descript.encode(), b""]]))
                self.tool("import", name, "in.csv")
                self.assertEqual(self.publish(name, name), "1 inserted, 0 updated, 0 unchanged\n")
                self.assertEqual(copy_rows(name, '"from", descript'), [[origin, descript]])
        self.assertEqual(sql("SELECT record_number FROM ru WHERE descript ILIKE '%письмо%'"),
                         "1")
        self.assertEqual(sql("SELECT upper(\"from\") FROM pl"), "URZĄD SKARBOWY ŁÓDŹ")


def standard_table(path, fields, rows):
    """Writes a standard table (version 0x03) with fields (name, type, length,
    decimals) and rows (deleted, [field bytes])."""
    hlen = 32 + 32 * len(fields) + 2
    rlen = 1 + sum(f[2] for f in fields)
    out = struct.pack("<BBBBIHH20x", 0x03, 126, 12, 16, len(rows), hlen, rlen)
    for name, kind, length, dec in fields:
        out += struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), length, dec)
    out += b"\x0d\x00"
    for deleted, values in rows:
        rec = (b"*" if deleted else b" ") + b"".join(values)
        assert len(rec) == rlen
        out += rec
    with open(path, "wb") as f:
        f.write(out + b"\x1a")


def stamp(day, millis):
    """A T field of 8 bytes: Julian day number and milliseconds."""
    return struct.pack("<iI", day, millis)


JULIAN_2026_12_15 = datetime.date(2026, 12, 15).toordinal() + 1721425


class ForeignTableTest(PostgresCase):
    FIELDS = [("NAME", "C", 8, 0), ("AMOUNT", "N", 8, 2), ("COUNT", "N", 5, 0),
              ("PAID", "L", 1, 0), ("WHEN", "T", 8, 0), ("DUE", "D", 8, 0), ("SELECT", "I", 4, 0)]
    ROWS = [
        (False, [b"first   ", b"   12.50", b"   42", b"T", stamp(JULIAN_2026_12_15, 49530500),
                 b"20240229", struct.pack("<i", -7)]),
        (True, [b"gone    ", b"   -3.00", b"     ", b"F", bytes(8), b"        ",
                struct.pack("<i", 2147483647)]),
        (False, [b"\xc0 la    ", b"99999.99", b"-9999", b"?", stamp(JULIAN_2026_12_15 - 1, 0),
                 b"00010101", struct.pack("<i", 0)]),
    ]

    def test_fields_arrive_with_their_types_and_values(self):
        standard_table(self.path("other.dbf"), self.FIELDS, self.ROWS)
        psql("-c", "CREATE SCHEMA office")
        # The table has no code page mark: the tool says what it takes, or is
        # told.
        r = run("export", "other", "--postgres", "Office.Items", cwd=self.dir)
        self.assertIn(b"warning: other.dbf's code page mark 0x00 names no code page; its texts "
                      b"are read as 1252", r.stderr)
        self.assertEqual(self.publish("other", "Office.Items", "--code-page", "1252"),
                         "3 inserted, 0 updated, 0 unchanged\n")
        self.assertEqual(self.columns("office.items"), [
            "record_number|bigint|64|0", "record_deleted|boolean||", "name|text||",
            "amount|numeric|8|2", "count|numeric|5|0", "paid|boolean||",
            "when|timestamp without time zone||", "due|date||", "select|integer|32|0"])
        self.assertEqual(copy_rows("office.items"), [
            ["1", "f", "first", "12.50", "42", "t", "2026-12-15 13:45:30.5", "2024-02-29", "-7"],
            ["2", "t", "gone", "-3.00", "0", "f", None, None, "2147483647"],
            ["3", "f", "\u00c0 la", "99999.99", "-9999", "f", "2026-12-14 00:00:00", "0001-01-01",
             "0"],
        ])

    def test_fields_that_cannot_go_are_refused_before_any_output(self):
        fields = self.FIELDS[:1] + [("NOTES", "M", 10, 0)]
        standard_table(self.path("memo.dbf"), fields, [(False, [b"x" * 8, b" " * 10])])
        r = run("export", "memo", "--postgres", "memo", cwd=self.dir)
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assertIn(b"NOTES has type M (memo), which the tool does not publish", r.stderr)


class ExactValuesTest(PostgresCase):
    def test_numbers_keep_every_digit_and_undefined_bytes_arrive_as_windows_maps_them(self):
        fields = [("NAME", "C", 6, 0), ("BIG", "N", 20, 4), ("EDGE", "N", 20, 0),
                  ("NINETEEN", "N", 19, 0), ("SCALED", "I", 8, 2)]
        rows = [
            (False, [b"\x81\x8D\x8F\x90\x9D ", b"123456789012345.1234", b"99999999999999999999",
                     b"9999999999999999998", struct.pack("<q", 2 ** 53 + 1)]),
            (False, [b"\x81     ", b"-12345678901234.9999", b"-9999999999999999999",
                     b"-999999999999999999", struct.pack("<q", -2 ** 63)]),
            (False, [b"\x8D     ", b"                   0", b"                   0",
                     b"                  0", bytes(8)]),
        ]
        standard_table(self.path("n.dbf"), fields, rows)
        self.assertEqual(self.publish("n", "numbers", "--code-page", "1252"), "3 inserted, 0 updated, 0 unchanged\n")
        self.assertEqual(copy_rows("numbers"), [
            ["1", "f", "\u0081\u008d\u008f\u0090\u009d", "123456789012345.1234",
             "99999999999999999999", "9999999999999999998", "90071992547409.93"],
            ["2", "f", "\u0081", "-12345678901234.9999", "-9999999999999999999",
             "-999999999999999999", "-92233720368547758.08"],
            ["3", "f", "\u008d", "0.0000", "0", "0", "0.00"],
        ])
        # A row equals its CSV export, and distinct texts stay distinct.
        exported = self.tool("export", "n").decode("latin-1").split("\r\n")[1:4]
        self.assertEqual([line.split(",") for line in exported],
                         [row[2:] for row in copy_rows("numbers")])
        self.assertEqual(self.publish("n", "numbers", "--code-page", "1252"), "0 inserted, 0 updated, 3 unchanged\n")


class ScriptTest(PostgresCase):
    def test_a_bad_name_or_option_is_a_wrong_command_line(self):
        self.tool("create", "reg")
        for args in (["--postgres", "a;b"], ["--postgres", "a.b.c"], ["--postgres", "1x"],
                     ["--postgres", '"x"'], ["--postgres", "x y"], ["--postgres", ""],
                     ["--postgres", "r\u00e9g"], ["--postgres", "n" * 64], ["--postgres"],
                     ["--postgres", "x", "--order", "1"], ["--postgres", "x", "--from", "2024-01-01"],
                     ["--postgres", "x", "--postgres", "y"]):
            with self.subTest(args):
                r = run("export", "reg", *args, cwd=self.dir)
                self.assertEqual((r.returncode, r.stdout), (2, b""), r.stderr)
                self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
        # Refused before the table is looked at.
        r = run("export", "missing", "--postgres", "x-y", cwd=self.dir)
        self.assertEqual(r.returncode, 2)

    def test_a_script_cut_short_leaves_the_target_as_it_was(self):
        self.tool("create", "reg")
        self.tool("generate", "reg", "500")
        script = self.tool("export", "reg", "--postgres", "cut")
        self.assertEqual(script.count(b"COMMIT;"), 1)
        # Cut in the middle of the COPY data, and right before COMMIT.
        for end in (len(script) // 2, script.index(b"COMMIT;")):
            with self.subTest(end):
                subprocess.run(["psql", "-X", "-q"], input=script[:end], capture_output=True)
                self.assertEqual(sql("SELECT to_regclass('cut') IS NULL"), "t")
        self.assertEqual(psql(stdin=script).decode(), "500 inserted, 0 updated, 0 unchanged\n")

    def test_a_script_cut_anywhere_before_its_commit_makes_psql_fail(self):
        self.tool("create", "reg")
        self.tool("generate", "reg", "500")
        script = self.tool("export", "reg", "--postgres", "cut")
        # psql as a scheduled publication runs it: no options of its own.
        # Cut in the header, at the start, in the middle of a line and between
        # two lines of the COPY data, after its end, and before COMMIT.
        for end in (script.index(b"BEGIN;"), script.index(b"FROM STDIN;\n") + 12,
                    len(script) // 2, script.index(b"\n", len(script) // 2) + 1,
                    script.index(b"\\.\n") + 3, script.index(b"COMMIT;")):
            with self.subTest(end):
                r = subprocess.run(["psql", "-X", "-q"], input=script[:end], capture_output=True)
                self.assertNotEqual(r.returncode, 0, r.stderr)
                self.assertEqual(sql("SELECT to_regclass('cut') IS NULL"), "t")

    def test_a_publication_that_fails_half_way_fails_the_pipe(self):
        # Record 15000 of 20000 holds a NUL byte, which no PostgreSQL text
        # can: the tool stops there, after most of the COPY data has gone.
        rows = [(False, [b"row%05d" % n]) for n in range(1, 20001)]
        rows[14999] = (False, [b"bad\x00row1"])
        standard_table(self.path("t.dbf"), [("NAME", "C", 8, 0)], rows)
        tool = subprocess.Popen([tool_case.TOOL, "export", "t", "--postgres", "half"],
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        r = subprocess.run(["psql", "-X", "-q"], stdin=tool.stdout, capture_output=True)
        tool.stdout.close()
        tool_err = tool.stderr.read()
        tool.stderr.close()
        self.assertEqual(tool.wait(), 1)
        self.assertIn(b"record 15000: NAME holds a NUL byte", tool_err)
        self.assertNotEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"vardello-tool stopped before the end of its script", r.stderr)
        self.assertEqual(sql("SELECT to_regclass('half') IS NULL"), "t")


if __name__ == "__main__":
    if not os.environ.get(INSIDE):
        sys.exit(start_cluster())
    tool_case.TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
