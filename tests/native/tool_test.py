"""vardello-tool end to end: create, generate, import, export, set, help.

Tables written by the tool are read back with dbfread, an independent DBF
reader, and a table written here with struct.pack (the way another DBF writer
lays it out) is read and extended by the tool.

Usage: tool_test.py PATH/TO/vardello-tool [unittest options]
"""

import datetime
import fcntl
import os
import random
import struct
import subprocess
import sys
import unittest

import dbfread

import tool_case
from tool_case import FIELDS, NAMES, csv_bytes, digest, read_bytes, run

if __name__ == "__main__":
    tool_case.TOOL = os.path.abspath(sys.argv.pop(1))


class ToolCase(tool_case.ToolCase):
    def dbfread_records(self, table):
        t = dbfread.DBF(self.path(table), encoding="cp1252", char_decode_errors="strict")
        return [[r[n] for n in NAMES] for r in t]


# Rows exercising quoting, the code page's upper half, empty and full-width
# values, an empty date and the extremes of the date range.
SAMPLE = [
    [b"2024-01-05", b"REF/2024/00001", b"In Bound", b"Courier", b"Letter", b"Riverside Bank",
     b"Quarterly statement", b"Accounts"],
    [b"", b"", b"Out Bound", b"Postal", b"Registered Mail", b"", b"", b""],
    [b"1990-01-01", b"x" * 30, b"Out Bound", b"Dispatch", b"Parcel", b"y" * 20, b"z" * 60,
     b"w" * 20],
    [b"9999-12-31", b'say "hi", then go', b"In Bound", b"Fax", b"Card", b"Caf\xe9 M\xfcller",
     b"two\r\nlines", b"R. Patel"],
    [b"2000-02-29", b"  leading blanks", b"In Bound", b"Others", b"Others", b"\x80 sign",
     b"comma, inside", b"Stores"],
]


def as_dbfread(row):
    """What dbfread gives for a SAMPLE row: dates as date objects, texts
    decoded from Windows ANSI without trailing blanks."""
    out = []
    for (name, kind, _), value in zip(FIELDS, row):
        if kind == "D":
            out.append(datetime.date.fromisoformat(value.decode()) if value else None)
        else:
            out.append(value.decode("cp1252").rstrip(" "))
    return out


class CreateTest(ToolCase):
    def test_create_writes_a_plain_standard_table(self):
        self.tool("create")
        data = read_bytes(self.path("zqvmailer.dbf"))
        self.assertEqual(len(data), 32 * 9 + 2 + 1)
        version, yy, mm, dd, count, hlen, rlen = struct.unpack("<BBBBIHH", data[:12])
        self.assertEqual((version, count, hlen, rlen), (0x03, 0, 32 * 8 + 34, 171))
        today = datetime.date.today()
        self.assertIn(datetime.date(1900 + yy, mm, dd), (today, today - datetime.timedelta(1)))
        self.assertEqual(data[29], 0x03)
        self.assertEqual(data[32 * 9:], b"\x0d\x00\x1a")
        t = dbfread.DBF(self.path("zqvmailer.dbf"))
        self.assertEqual([(f.name, f.type, f.length) for f in t.fields], FIELDS)
        self.assertEqual(len(list(t)), 0)
        self.assertEqual(t.encoding, "cp1252")

    def test_create_refuses_an_existing_file(self):
        self.write("mail.dbf", b"keep me")
        err = self.tool_fails("create", "mail")
        self.assertIn("mail.dbf already exists", err)
        self.assertEqual(read_bytes(self.path("mail.dbf")), b"keep me")
        self.tool_fails("create", "a", "b", code=2)


class ImportExportTest(ToolCase):
    def test_round_trip_through_tool_and_dbfread(self):
        self.tool("create", "reg.dbf")
        # Columns in another order and case than the table's.
        order = [7, 0, 3, 1, 6, 2, 5, 4]
        header = [NAMES[i].lower() if i % 2 else NAMES[i].title() for i in order]
        rows = [[row[i] for i in order] for row in SAMPLE]
        self.write("in.csv", csv_bytes([[h.encode() for h in header]] + rows))
        out = self.tool("import", "reg.dbf", "in.csv")
        self.assertIn(b"5 records imported", out)

        expected = csv_bytes([[n.encode() for n in NAMES]] +
                             [[f.rstrip(b" ") for f in row] for row in SAMPLE])
        self.assertEqual(self.export_rows("reg.dbf"), expected)
        self.assertEqual(self.dbfread_records("reg.dbf"), [as_dbfread(r) for r in SAMPLE])

        # Importing the export appends the same records again.
        self.write("again.csv", expected)
        self.tool("import", "reg", "again.csv")
        self.assertEqual(self.dbfread_records("reg.dbf"), [as_dbfread(r) for r in SAMPLE] * 2)
        data = read_bytes(self.path("reg.dbf"))
        self.assertEqual(struct.unpack("<I", data[4:8])[0], 10)
        self.assertEqual(len(data), 290 + 10 * 171 + 1)
        self.assertEqual(data[-1], 0x1A)

    def test_lf_line_ends_bom_and_header_only(self):
        self.tool("create", "reg")
        self.write("h.csv", b"\xef\xbb\xbf" + b",".join(n.encode() for n in NAMES) + b"\n")
        self.assertIn(b"0 records imported", self.tool("import", "reg", "h.csv"))
        self.write("lf.csv", csv_bytes([[n.encode() for n in NAMES], SAMPLE[0]]).replace(
            b"\r\n", b"\n"))
        self.tool("import", "reg", "lf.csv")
        self.assertEqual(self.dbfread_records("reg.dbf"), [as_dbfread(SAMPLE[0])])

    def test_bad_rows_leave_the_table_byte_identical(self):
        self.tool("create", "reg")
        self.write("good.csv", csv_bytes([[n.encode() for n in NAMES]] + SAMPLE))
        self.tool("import", "reg", "good.csv")
        before = digest(self.path("reg.dbf"))
        good = [list(r) for r in SAMPLE] * 40  # the bad row comes after 200 good ones
        head = [n.encode() for n in NAMES]

        # The line of the bad row counts the line breaks inside quoted fields.
        bad = "line %d" % (csv_bytes([head] + good).count(b"\n") + 1)

        def with_row(row):
            return csv_bytes([head] + good + [row])

        cases = [
            ("too few columns", with_row(SAMPLE[0][:7]), bad + ": 7 columns, the header has 8"),
            ("too many columns", with_row(SAMPLE[0] + [b"x"]), bad + ": 9 columns"),
            ("invalid date", with_row([b"2023-02-29"] + SAMPLE[0][1:]),
             bad + ': SENDDATE "2023-02-29" is not a date'),
            ("date form", with_row([b"05/01/2024"] + SAMPLE[0][1:]), bad + ": SENDDATE"),
            ("too long", with_row(SAMPLE[0][:1] + [b"r" * 31] + SAMPLE[0][2:]),
             bad + ": REFERENCE is 31 bytes long; the field holds 30 bytes"),
            ("unknown column", csv_bytes([head[:7] + [b"SENDER"]] + good),
             'line 1: unknown column "SENDER"'),
            ("missing column", csv_bytes([head[:7]] + [r[:7] for r in good]),
             "line 1: column ASSIGNTO is missing"),
            ("twice", csv_bytes([head[:7] + [b"type"]] + good), "line 1: column TYPE appears twice"),
            ("open quote", csv_bytes([head] + good) + b'2024-01-01,"open\r\n',
             bad + ": quoted field is not closed"),
            ("stray quote", csv_bytes([head] + good) + b'2024-01-01,a"b,,,,,,\r\n',
             bad + ": quote inside an unquoted field"),
            ("empty file", b"", "bad.csv is empty"),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                self.write("bad.csv", data)
                err = self.tool_fails("import", "reg", "bad.csv")
                self.assertIn(message, err)
                self.assertIn("bad.csv", err)
                self.assertEqual(digest(self.path("reg.dbf")), before)
        self.tool_fails("import", "reg", "no-such.csv")
        self.assertEqual(digest(self.path("reg.dbf")), before)

    def test_missing_table_and_wrong_arguments(self):
        err = self.tool_fails("export", "nothere")
        self.assertIn("Open error: nothere.dbf (DOS Error 2)", err)
        self.tool_fails("import", "x", code=2)
        self.tool_fails("export", "x", "--order", "3", code=2)
        self.tool_fails("generate", "x", "12a", code=2)


class SetTest(ToolCase):
    def test_set_overwrites_only_the_named_fields(self):
        self.tool("create", "reg")
        self.write("in.csv", csv_bytes([[n.encode() for n in NAMES]] + SAMPLE))
        self.tool("import", "reg", "in.csv")
        self.tool("set", "reg", "2", "senddate=2023-12-31", "FROM=Tax Office",
                  "DESCRIPT=" + "d" * 60)
        expected = [as_dbfread(r) for r in SAMPLE]
        expected[1][0] = datetime.date(2023, 12, 31)
        expected[1][5] = "Tax Office"
        expected[1][6] = "d" * 60
        self.assertEqual(self.dbfread_records("reg.dbf"), expected)
        self.tool("set", "reg", "2", "SENDDATE=")
        expected[1][0] = None
        self.assertEqual(self.dbfread_records("reg.dbf"), expected)

        before = digest(self.path("reg.dbf"))
        for args, message in [
            (["6", "TYPE=In Bound"], "has no record 6 (it has 5 records)"),
            (["0", "TYPE=In Bound"], "has no record 0"),
            (["1", "COLOUR=red"], "has no field COLOUR"),
            (["1", "SENDDATE=2024-13-01"], 'SENDDATE "2024-13-01" is not a date'),
            (["1", "TYPE=" + "t" * 10], "TYPE is 10 bytes long; the field holds 9 bytes"),
        ]:
            with self.subTest(args):
                self.assertIn(message, self.tool_fails("set", "reg", *args))
        for args in (["1"], ["1", "TYPE"], ["x", "TYPE=a"], ["1", "TYPE=a", "type=b"]):
            self.tool_fails("set", "reg", *args, code=2)
        self.assertEqual(digest(self.path("reg.dbf")), before)


class GenerateTest(ToolCase):
    def test_plausible_and_deterministic(self):
        for name in ("a", "b", "c"):
            self.tool("create", name)
        self.tool("generate", "a", "2000", "--seed", "7")
        self.tool("generate", "b", "2000", "--seed", "7")
        self.tool("generate", "c", "2000", "--seed", "8")
        a, b, c = (read_bytes(self.path(n + ".dbf")) for n in "abc")
        self.assertEqual(a[32:], b[32:])
        self.assertNotEqual(a[32:], c[32:])
        records = self.dbfread_records("a.dbf")
        self.assertEqual(len(records), 2000)
        today = datetime.date.today()
        seen = [set() for _ in FIELDS]
        for r in records:
            self.assertTrue(datetime.date(1990, 1, 1) <= r[0] <= today, r)
            self.assertIn(r[2], ("In Bound", "Out Bound"))
            self.assertIn(r[3], ("Courier", "Postal", "Dispatch", "Fax", "Others"))
            self.assertIn(r[4], ("Letter", "Parcel", "Card", "Bills", "Registered Mail", "Others"))
            for i, value in enumerate(r):
                seen[i].add(value)
        self.assertEqual(len(seen[2]), 2)
        self.assertEqual(len(seen[3]), 5)
        self.assertEqual(len(seen[4]), 6)
        self.assertGreater(len(seen[0]), 1500)
        self.assertEqual(len(read_bytes(self.path("a.dbf"))), 290 + 2000 * 171 + 1)


def foreign_table(path, rows):
    """Writes a table the way a different DBF writer might: register fields in
    another order and other widths, extra numeric and logical fields, header
    length 32 * n + 33 (no byte after the terminator), a record count in the
    header that is too high, no end-of-file mark."""
    fields = [("ASSIGNTO", "C", 25, 0), ("AMOUNT", "N", 8, 2), ("TYPE", "C", 10, 0),
              ("SENDDATE", "D", 8, 0), ("REFERENCE", "C", 40, 0), ("SENDWAYS", "C", 8, 0),
              ("PAID", "L", 1, 0), ("ITEMS", "C", 15, 0), ("FROM", "C", 20, 0),
              ("DESCRIPT", "C", 60, 0)]
    hlen = 32 + 32 * len(fields) + 1
    rlen = 1 + sum(f[2] for f in fields)
    out = struct.pack("<BBBBIHH20x", 0x03, 99, 12, 31, len(rows) + 2, hlen, rlen)
    for name, kind, length, dec in fields:
        out += struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), length, dec)
    out += b"\x0d"
    for deleted, values in rows:
        rec = b"*" if deleted else b" "
        for name, kind, length, dec in fields:
            v = values.get(name)
            if kind == "C":
                rec += (v or b"").ljust(length, b" ")
            elif kind == "D":
                rec += v.strftime("%Y%m%d").encode() if v else b" " * 8
            elif kind == "N":
                rec += (b"%*.*f" % (length, dec, v) if v is not None else b" " * length)
            elif kind == "L":
                rec += b"T" if v else b"F"
        assert len(rec) == rlen
        out += rec
    with open(path, "wb") as f:
        f.write(out)
    return [f[0] for f in fields]


class ForeignTableTest(ToolCase):
    def test_table_of_another_writer_opens_and_takes_records(self):
        rows = [
            (False, {"ASSIGNTO": b"Legal", "AMOUNT": 12.5, "TYPE": b"Out Bound",
                     "SENDDATE": datetime.date(1999, 12, 31), "REFERENCE": b"r" * 40,
                     "SENDWAYS": b"Fax", "PAID": True, "ITEMS": b"Bills", "FROM": b"City Council",
                     "DESCRIPT": b"Water rates"}),
            (True, {"TYPE": b"In Bound", "SENDDATE": datetime.date(2004, 2, 29),
                    "AMOUNT": -3.0, "DESCRIPT": b"deleted, still listed"}),
            (False, {}),
        ]
        names = foreign_table(self.path("other.dbf"), rows)
        expected = [
            [b"Legal", b"12.50", b"Out Bound", b"1999-12-31", b"r" * 40, b"Fax", b"T", b"Bills",
             b"City Council", b"Water rates"],
            [b"", b"-3.00", b"In Bound", b"2004-02-29", b"", b"", b"F", b"", b"",
             b"deleted, still listed"],
            [b"", b"0.00", b"", b"", b"", b"", b"F", b"", b"", b""],
        ]
        out = self.export_rows("other.dbf")
        lines = out.split(b"\r\n")
        self.assertEqual(lines[0], b",".join(n.encode() for n in names))
        self.assertEqual(out, csv_bytes([[n.encode() for n in names]] + expected))

        # Records appended by the tool read back in dbfread with the foreign
        # layout (dbfread leaves out the deleted record).
        self.write("in.csv", csv_bytes([[n.encode() for n in NAMES]] + SAMPLE[:2]))
        self.tool("import", "other.dbf", "in.csv")
        t = list(dbfread.DBF(self.path("other.dbf"), encoding="cp1252"))
        self.assertEqual(len(t), 4)
        self.assertEqual([[r[n] for n in NAMES] for r in t[2:]],
                         [as_dbfread(r) for r in SAMPLE[:2]])
        # The blank record of an append: blanks in the numeric and logical field.
        self.assertEqual((t[2]["AMOUNT"], t[2]["PAID"]), (None, None))


# Proves R13: a refused value leaves the table and both index files as they were.
class RefusedValueTest(ToolCase):
    """set and import are all or nothing: a value the tool refuses, whether
    its own checks or the table's encoding refuse it, leaves the table and
    both index files byte for byte as they were, also when values before it
    (an earlier field, an earlier row) were good."""

    FIELDS = FIELDS + [("AMOUNT", "N", 5, 2), ("PRICE", "F", 6, 1)]

    def make_table(self):
        fields = [f if len(f) == 4 else f + (0,) for f in self.FIELDS]
        hlen = 32 + 32 * len(fields) + 2
        rlen = 1 + sum(f[2] for f in fields)
        rows = [(b"20240105", b"Alpha", b" 1.50", b"   1.5"),
                (b"20240106", b"Beta", b"12.25", b"  12.0")]
        out = struct.pack("<BBBBIHH20x", 0x03, 124, 1, 6, len(rows), hlen, rlen)
        for name, kind, length, dec in fields:
            out += struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), length, dec)
        out += b"\x0d\x00"
        for date, ref, amount, price in rows:
            rec = b" " + date + ref.ljust(30) + b"In Bound".ljust(9) + b"Fax".ljust(8)
            rec += b"Letter".ljust(15) + b"City".ljust(20) + b"".ljust(60) + b"".ljust(20)
            out += rec + amount + price
        self.write("t.dbf", out + b"\x1a")
        self.tool("reindex", "t")

    def test_a_refused_value_writes_nothing(self):
        files = ["t.dbf", "theorder.ntx", "theorder2.ntx"]
        good = {"SENDDATE": b"2024-01-07", "REFERENCE": b"Gamma", "AMOUNT": b"3",
                "PRICE": b"4.5"}
        columns = NAMES + ["AMOUNT", "PRICE"]
        cases = [
            ("N too wide", "AMOUNT", b"1234", 'AMOUNT "1234" does not fit the field '
             "(type N (number), 5 characters, 2 decimals)"),
            ("N rounded too wide", "AMOUNT", b"99.995", 'AMOUNT "99.995" does not fit'),
            ("F too wide", "PRICE", b"123456", 'PRICE "123456" does not fit the field '
             "(type F (number), 6 characters, 1 decimal)"),
            ("nan", "AMOUNT", b"nan", 'AMOUNT "nan" is not a number'),
            ("inf", "PRICE", b"-inf", 'PRICE "-inf" is not a number'),
            ("bad date", "SENDDATE", b"2024-02-30", 'SENDDATE "2024-02-30" is not a date'),
            ("text too long", "REFERENCE", b"r" * 31,
             "REFERENCE is 31 bytes long; the field holds 30 bytes"),
        ]
        for what, field, value, message in cases:
            other = "PRICE=7.5" if field == "AMOUNT" else "AMOUNT=7.25"
            bad = dict(good, **{field: value})
            import_rows = [[n.encode() for n in columns]] + [
                [row.get(n, b"x") for n in columns] for row in (good, bad)]
            runs = [
                # set: good changes of the record first, then the refused one.
                ("set", ["set", "t", "1", "FROM=Changed", other,
                         field + "=" + value.decode("latin-1")], message),
                # import: a good row first, the refused value in the second.
                ("import", ["import", "t", "in.csv"], "in.csv line 3: " + message),
            ]
            for command, args, said in runs:
                with self.subTest(command + ", " + what):
                    self.make_table()
                    self.write("in.csv", csv_bytes(import_rows))
                    before = {name: digest(self.path(name)) for name in files}
                    r = run(*args, cwd=self.dir)
                    self.assertEqual({n: digest(self.path(n)) for n in files}, before)
                    self.assertEqual(r.returncode, 1)
                    self.assertIn(said, r.stderr.decode("latin-1"))

        # The same values that fit are written, with the indexes kept up to date.
        self.make_table()
        self.tool("set", "t", "1", "FROM=Changed", "AMOUNT=99.99", "PRICE=-999.9")
        self.write("in.csv", csv_bytes([[b"SENDDATE", b"AMOUNT", b"PRICE"] + [
            n.encode() for n in NAMES[1:]], [b"2024-01-07", b"-9.99", b"9999.9"] + [b""] * 7]))
        self.tool("import", "t", "in.csv")
        self.tool("check", "t")
        lines = self.export_rows("t").split(b"\r\n")
        self.assertEqual([line.split(b",")[-2:] for line in lines[1:4]],
                         [[b"99.99", b"-999.9"], [b"12.25", b"12.0"], [b"-9.99", b"9999.9"]])


def register_table(path, extra, rows):
    """Writes a standard register table with the extra fields (name, type,
    length, decimals) after the register's own; rows are (date bytes,
    reference, [extra field bytes])."""
    fields = [f + (0,) for f in FIELDS] + list(extra)
    hlen = 32 + 32 * len(fields) + 2
    rlen = 1 + sum(f[2] for f in fields)
    out = struct.pack("<BBBBIHH20x", 0x03, 124, 1, 6, len(rows), hlen, rlen)
    for name, kind, length, dec in fields:
        out += struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), length, dec)
    out += b"\x0d\x00"
    for date, ref, values in rows:
        rec = b" " + date + ref.ljust(30) + b"In Bound".ljust(9) + b"Fax".ljust(8)
        rec += b"Letter".ljust(15) + b"City".ljust(20) + b"".ljust(60) + b"".ljust(20)
        out += rec + b"".join(values)
    with open(path, "wb") as f:
        f.write(out + b"\x1a")
    return hlen, rlen


class ExactNumberTest(ToolCase):
    """Numbers with more digits than a double keeps come through export,
    import, set and find digit for digit: an export imported again gives the
    same bytes."""

    EXTRA = [("BIG", "N", 20, 4), ("EIGHTEEN", "N", 18, 0), ("NINETEEN", "N", 19, 0),
             ("EDGE", "N", 20, 0), ("SCALED", "I", 8, 2)]
    TEXTS = [b"123456789012345.1234", b"999999999999999999", b"9999999999999999998",
             b"99999999999999999999", b"90071992547409.93"]  # 2^53 + 1 hundredths
    VALUES = [b"123456789012345.1234", b"999999999999999999", b"9999999999999999998",
              b"99999999999999999999", struct.pack("<q", 2 ** 53 + 1)]

    def setUp(self):
        super().setUp()
        self.hlen, self.rlen = register_table(
            self.path("n.dbf"), self.EXTRA, [(b"20240105", b"Alpha", self.VALUES)])

    def record(self, n):
        data = read_bytes(self.path("n.dbf"))
        return data[self.hlen + (n - 1) * self.rlen:self.hlen + n * self.rlen]

    def test_export_import_and_set_keep_every_digit(self):
        out = self.export_rows("n")
        self.assertEqual(out.split(b"\r\n")[1].split(b",")[8:], self.TEXTS)
        # The export imported again: the same bytes.
        self.write("again.csv", out)
        self.assertIn(b"1 record imported, 2 records in all", self.tool("import", "n", "again.csv"))
        self.assertEqual(self.record(2), self.record(1))
        # An 18-digit number imported, and every value set, as typed.
        self.write("in.csv", b"SENDDATE,REFERENCE,TYPE,SENDWAYS,ITEMS,FROM,DESCRIPT,ASSIGNTO,"
                   b"EIGHTEEN\r\n2024-01-06,R,In Bound,Fax,Letter,,,,999999999999999999\r\n")
        self.tool("import", "n", "in.csv")
        self.assertEqual(self.record(3)[171 + 20:171 + 38], b"999999999999999999")
        negative = [b"-12345678901234.1234", b"-99999999999999999", b"-999999999999999998",
                    b"-9999999999999999999", b"-90071992547409.93"]
        self.tool("set", "n", "2", *("%s=%s" % (f[0], t.decode())
                                     for f, t in zip(self.EXTRA, negative)))
        self.assertEqual(self.export_rows("n").split(b"\r\n")[2].split(b",")[8:], negative)
        self.assertEqual(self.record(2)[-8:], struct.pack("<q", -(2 ** 53 + 1)))
        # One digit too many is still refused, and nothing is written.
        before = digest(self.path("n.dbf"))
        err = self.tool_fails("set", "n", "1", "EDGE=100000000000000000000")
        self.assertIn('EDGE "100000000000000000000" does not fit the field', err)
        self.assertEqual(digest(self.path("n.dbf")), before)

    def test_find_matches_the_digits_the_table_holds(self):
        r = run("find", "n", "5.1234", "--field", "BIG", "--csv", cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b",123456789012345.1234,", r.stdout)
        r = run("find", "n", "9998", "--field", "NINETEEN", cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"9999999999999999998", r.stdout)


class SpreadsheetCsvTest(ToolCase):
    """CSV files as spreadsheet programs save them import, and values or
    fields that cannot be the table's are refused briefly and early."""

    def test_byte_order_mark_before_a_quoted_header_and_blank_lines_at_the_end(self):
        self.tool("create", "reg")
        header = b",".join(b'"%s"' % n.encode() for n in NAMES)
        self.write("sheet.csv", b"\xef\xbb\xbf" + header + b"\r\n" +
                   csv_bytes(SAMPLE[:2]) + b"\r\n\r\n")
        self.assertIn(b"2 records imported", self.tool("import", "reg", "sheet.csv"))
        self.assertEqual(self.dbfread_records("reg.dbf"), [as_dbfread(r) for r in SAMPLE[:2]])
        # A blank line before a record is still a row, and a wrong one.
        self.write("gap.csv", header + b"\r\n\r\n" + csv_bytes(SAMPLE[:1]))
        self.assertIn("gap.csv line 2: 1 column, the header has 8",
                      self.tool_fails("import", "reg", "gap.csv"))

    def test_a_refused_value_is_shown_by_its_first_60_characters(self):
        self.tool("create", "reg")
        long_date = "2024-01-05" + "9" * 190
        err = self.tool_fails("set", "reg", "1", "SENDDATE=" + long_date)
        self.assertIn('SENDDATE "%s..." (200 characters) is not a date' % long_date[:60], err)
        self.assertNotIn(long_date[:61], err)
        # In an import, from a field wide enough to take so long a text.
        register_table(self.path("wide.dbf"), [("WIDE", "N", 100, 0)],
                       [(b"20240105", b"Alpha", [b"7".rjust(100)])])
        wide = "1" * 89 + "x"
        self.write("in.csv", csv_bytes([[n.encode() for n in NAMES] + [b"WIDE"],
                                        SAMPLE[0] + [wide.encode()]]))
        err = self.tool_fails("import", "wide", "in.csv")
        self.assertIn('in.csv line 2: WIDE "%s..." (90 characters) is not a number' % wide[:60],
                      err)
        self.assertNotIn(wide[:61], err)

    def test_a_field_longer_than_any_of_the_table_is_refused_before_it_is_held(self):
        import resource
        self.tool("create", "reg")
        before = digest(self.path("reg.dbf"))
        # 96 MiB in one quoted field, read by a tool that may use 64 MiB of
        # address space beyond its start: it must stop at the limit.
        with open(self.path("huge.csv"), "wb") as f:
            f.write(csv_bytes([[n.encode() for n in NAMES]]) + b'2024-01-05,"')
            chunk = b"x" * (1 << 20)
            for _ in range(96):
                f.write(chunk)
            f.write(b'",In Bound,Fax,Letter,,,\r\n')

        def limit_memory():
            resource.setrlimit(resource.RLIMIT_AS, (256 << 20, 256 << 20))
        # A build with AddressSanitizer reserves terabytes of shadow memory at
        # its start and cannot run under any such limit: there the limit is
        # left out and the test still shows that the field is refused.
        limited = subprocess.run([tool_case.TOOL, "--help"], capture_output=True,
                                 preexec_fn=limit_memory).returncode == 0
        r = subprocess.run([tool_case.TOOL, "import", "reg", "huge.csv"], cwd=self.dir,
                           capture_output=True, preexec_fn=limit_memory if limited else None)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(b"huge.csv line 2: field 2 is longer than the longest text a field of the "
                      b"table takes (60 characters)", r.stderr)
        self.assertEqual(digest(self.path("reg.dbf")), before)


JULIAN_OF_ORDINAL = 1721425  # Julian day number of date.fromordinal(0)


def stamp_bytes(moment):
    """The 8 bytes of a "T" or "@" field: Julian day, then milliseconds since
    midnight, both little-endian; None is the blank (zero bytes)."""
    if moment is None:
        return bytes(8)
    ms = ((moment.hour * 60 + moment.minute) * 60 + moment.second) * 1000 + \
        moment.microsecond // 1000
    return struct.pack("<iI", moment.toordinal() + JULIAN_OF_ORDINAL, ms)


def stamped_table(path, fields, rows, next_id=1):
    """Writes an extended table (version 0x31) with the fields given as
    (name, type, length) and rows of raw field bytes; the auto-increment
    field hands out `next_id` next, in steps of 1. Returns the record
    length."""
    hlen = 32 + 32 * len(fields) + 1
    rlen = 1 + sum(f[2] for f in fields)
    out = struct.pack("<BBBBIHH20x", 0x31, 124, 1, 5, len(rows), hlen, rlen)
    for name, kind, length in fields:
        auto = kind == b"+"
        out += struct.pack("<11sc4xBBBIB8x", name.encode(), kind, length, 0, 0,
                           next_id if auto else 0, 1 if auto else 0)
    out += b"\x0d"
    for row in rows:
        rec = b" " + b"".join(row)
        assert len(rec) == rlen
        out += rec
    with open(path, "wb") as f:
        f.write(out + b"\x1a")
    return rlen


class ForeignValuesTest(ToolCase):
    """Date-and-time and auto-increment fields of another program's table keep
    their values through export, import and set; fields the tool cannot carry
    are refused by name and type."""

    FIELDS = [("NAME", b"C", 8), ("WHEN", b"T", 8), ("STAMP", b"@", 8), ("ID", b"+", 4)]
    MOMENTS = [
        (datetime.datetime(2026, 12, 15, 13, 45, 30), datetime.datetime(2024, 2, 29, 23, 59, 59,
                                                                         999000)),
        (None, datetime.datetime(1900, 1, 1, 0, 0, 0, 1000)),
    ]
    EXPORT = (b"NAME,WHEN,STAMP,ID\r\n"
              b"first,2026-12-15 13:45:30,2024-02-29 23:59:59.999,7\r\n"
              b"blank,,1900-01-01 00:00:00.001,8\r\n")

    def setUp(self):
        super().setUp()
        rows = [[name.ljust(8), stamp_bytes(when), stamp_bytes(stamp), struct.pack("<I", n)]
                for name, (when, stamp), n in zip((b"first", b"blank"), self.MOMENTS, (7, 8))]
        self.rlen = stamped_table(self.path("st.dbf"), self.FIELDS, rows, next_id=9)

    def record(self, n):
        data = read_bytes(self.path("st.dbf"))
        hlen = struct.unpack("<H", data[8:10])[0]
        return data[hlen + (n - 1) * self.rlen:hlen + n * self.rlen]

    def test_export_shows_every_millisecond(self):
        self.assertEqual(self.export_rows("st"), self.EXPORT)

    def test_exported_values_import_to_the_same_bytes(self):
        # The auto-increment column left empty: the table hands out 9 and 10.
        lines = self.EXPORT.split(b"\r\n")[:3]
        lines[1:] = [line.rsplit(b",", 1)[0] + b"," for line in lines[1:]]
        self.write("in.csv", b"\r\n".join(lines) + b"\r\n")
        self.assertIn(b"2 records imported, 4 records in all", self.tool("import", "st", "in.csv"))
        for n in (1, 2):
            self.assertEqual(self.record(n + 2)[:-4], self.record(n)[:-4])
        self.assertEqual([r["ID"] for r in dbfread.DBF(self.path("st.dbf"))], [7, 8, 9, 10])
        # Without the column the same; dbfread reads what the tool wrote.
        self.write("short.csv", b"WHEN,name,Stamp\r\n2027-01-02 03:04:05.678,x,\r\n")
        self.tool("import", "st", "short.csv")
        r = list(dbfread.DBF(self.path("st.dbf")))[4]
        self.assertEqual((r["NAME"], r["WHEN"], r["STAMP"], r["ID"]),
                         ("x", datetime.datetime(2027, 1, 2, 3, 4, 5, 678000), None, 11))
        self.assertEqual(self.record(5)[9:25], stamp_bytes(r["WHEN"]) + bytes(8))

    def test_set_writes_the_exact_moment_and_keeps_the_others(self):
        before = self.record(1)
        self.tool("set", "st", "1", "STAMP=2024-02-29 23:59:59.999", "WHEN=2026-12-15 13:45:30")
        self.assertEqual(self.record(1), before)
        self.tool("set", "st", "2", "WHEN=0001-01-01 00:00:00.001")
        self.assertEqual(self.record(2)[9:17], struct.pack("<iI", 1721426, 1))
        self.tool("set", "st", "2", "STAMP=2030-06-30", "WHEN=")
        self.assertEqual(self.record(2)[9:25],
                         bytes(8) + stamp_bytes(datetime.datetime(2030, 6, 30)))
        self.assertEqual(self.record(2)[25:], struct.pack("<I", 8))

    def test_values_and_fields_the_tool_cannot_carry_are_refused_by_name_and_type(self):
        self.write("ids.csv", self.EXPORT)
        self.write("when.csv", b"NAME,WHEN,STAMP\r\nx,2026-12-15 25:00:00,\r\n")
        before = digest(self.path("st.dbf"))
        for args, message in [
            (["set", "st", "1", "ID=7"], "ID has type + (auto-increment)"),
            (["import", "st", "ids.csv"], "ids.csv line 2: ID has type + (auto-increment)"),
            (["set", "st", "1", "WHEN=2026-12-15 13:45"],
             '"2026-12-15 13:45" is not a date and time of the form YYYY-MM-DD HH:MM:SS'),
            (["import", "st", "when.csv"], 'when.csv line 2: WHEN "2026-12-15 25:00:00" is not'),
        ]:
            with self.subTest(args):
                self.assertIn(message, self.tool_fails(*args))
        self.assertEqual(digest(self.path("st.dbf")), before)

        # A memo field and a Unicode text field: refused before any output.
        stamped_table(self.path("other.dbf"), [("NAME", b"C", 4), ("NOTES", b"M", 10),
                                               ("WIDE", b"\x1a", 8)],
                      [[b"abcd", b"         1", "wxyz".encode("utf-16-le")]])
        before = digest(self.path("other.dbf"))
        for args, message in [
            (["export", "other"], "NOTES has type M (memo), which the tool does not read"),
            (["set", "other", "1", "WIDE=x"],
             "WIDE has type 0x1A (Unicode text), which the tool does not write"),
        ]:
            with self.subTest(args):
                r = run(*args, cwd=self.dir)
                self.assertEqual((r.returncode, r.stdout), (1, b""))
                self.assertIn(message, r.stderr.decode("latin-1"))
        self.assertEqual(digest(self.path("other.dbf")), before)
        # Fields the tool is not asked to touch do not stand in the way.
        self.tool("set", "other", "1", "NAME=dcba")
        self.assertEqual(read_bytes(self.path("other.dbf"))[129:152],
                         b" dcba         1" + "wxyz".encode("utf-16-le"))


def have_command(name):
    return run("help", name).returncode == 0


# Proves R14: export --order lists every record when the index missed changes.
class OrderTest(ToolCase):
    @unittest.skipUnless(have_command("reindex"), "no index commands in this build")
    def test_export_in_both_orders_and_index_upkeep(self):
        self.tool("create", "reg")
        rnd = random.Random(5)
        rows = []
        for i in range(300):
            d = datetime.date(2000, 1, 1) + datetime.timedelta(rnd.randrange(60))
            rows.append([d.isoformat().encode() if i % 17 else b"", b"R%d" % i, b"In Bound",
                         b"Fax", b"Card", b"", b"", b""])
        self.write("in.csv", csv_bytes([[n.encode() for n in NAMES]] + rows))
        self.tool("import", "reg", "in.csv")
        self.tool("reindex", "reg")
        # More records and a changed date with both indexes beside the table.
        self.write("more.csv", csv_bytes([[n.encode() for n in NAMES]] + rows[:50]))
        self.tool("import", "reg", "more.csv")
        self.tool("set", "reg", "3", "SENDDATE=1995-06-01")
        self.tool("check", "reg")
        records = [(i + 1, r) for i, r in enumerate((rows + rows[:50]))]
        records[2] = (3, [b"1995-06-01"] + records[2][1][1:])

        def exported(order):
            lines = self.export_rows("reg", "--order", order).split(b"\r\n")[1:-1]
            return [line.split(b",")[1] for line in lines]

        def key(item):
            return item[1][0] or b""
        ascending = sorted(records, key=lambda it: (key(it), it[0]))
        descending = sorted(records, key=lambda it: (
            # Newest first; empty dates last; equal dates by record number.
            0 if key(it) else 1, -int(key(it).replace(b"-", b"") or 0), it[0]))
        self.assertEqual(exported("2"), [r[1][1] for r in ascending])
        self.assertEqual(exported("1"), [r[1][1] for r in descending])

        # Changes the index files missed: a date moved in the table alone, and
        # records appended by a command that does not keep them (generate).
        # Neither order leaves a record out or puts one out of its date's place.
        with open(self.path("reg.dbf"), "r+b") as table:
            table.seek(290 + 9 * 171 + 1)
            table.write(b"19900101")
        self.tool("generate", "reg", "3", "--seed", "4")
        rows = self.dbfread_records("reg.dbf")
        numbered = list(enumerate(rows, 1))
        oldest = sorted(numbered, key=lambda it: (it[1][0] or datetime.date.min, it[0]))
        newest = sorted(numbered, key=lambda it: (
            it[1][0] is None, -(it[1][0] or datetime.date.min).toordinal(), it[0]))
        for order, wanted in (("2", oldest), ("1", newest)):
            with self.subTest(order=order):
                self.assertEqual(exported(order),
                                 [r[1][1].encode("cp1252") for r in wanted])


# Proves R16: an import that fills the disk leaves the register as it was.
class FullDiskTest(ToolCase):
    """On a real file system that runs out of room: a tmpfs of 4 MiB, which
    only root may mount; skipped where that is not allowed."""

    def mount_small_disk(self):
        disk = os.path.join(self.dir, "disk")
        os.mkdir(disk)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", disk],
                           capture_output=True)
        if r.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + r.stderr.decode("latin-1").strip())
        self.addCleanup(subprocess.run, ["umount", disk], check=True)
        return disk

    def test_an_import_that_fills_the_disk_changes_nothing(self):
        disk = self.mount_small_disk()
        self.tool("create", os.path.join(disk, "reg"))
        self.tool("generate", os.path.join(disk, "reg"), "100")
        self.tool("reindex", os.path.join(disk, "reg"))
        files = [os.path.join(disk, f) for f in ("reg.dbf", "theorder.ntx", "theorder2.ntx")]
        before = [digest(f) for f in files]
        rows = [[n.encode() for n in NAMES]]
        for i in range(40000):
            rows.append([b"2024-%02d-%02d" % (i % 12 + 1, i % 28 + 1), b"FULL/%05d" % i,
                         b"In Bound", b"Courier", b"Letter", b"Riverside Bank",
                         b"Filling the disk, row %d" % i, b"Accounts"])
        self.write("big.csv", csv_bytes(rows))

        r = run("import", os.path.join(disk, "reg"), self.path("big.csv"), cwd=self.dir)
        err = r.stderr.decode("latin-1")
        self.assertEqual(r.returncode, 1, err)
        self.assertIn("Write error", err)
        self.assertIn("(DOS Error 112)", err)
        self.assertNotIn(b"imported", r.stdout)
        self.assertEqual([digest(f) for f in files], before)
        self.tool("check", os.path.join(disk, "reg"))
        self.assertEqual(len(self.export_rows(os.path.join(disk, "reg")).split(b"\r\n")), 102)
        self.assertEqual(len(dbfread.DBF(files[0], encoding="cp1252")), 100)


class DamagedIndexTest(ToolCase):
    """An index file that a full disk left partly written (cut short, or its
    last pages never filled) does not stop seek or export --order: both
    answer from the table's own dates, as the rebuilt index would."""

    @unittest.skipUnless(have_command("reindex"), "no index commands in this build")
    def test_seek_and_ordered_export_answer_from_the_table(self):
        self.tool("create", "reg")
        self.tool("generate", "reg", "3000", "--seed", "9")
        self.tool("reindex", "reg")
        dates = sorted({line.split(b",")[0] for line in
                        self.export_rows("reg").split(b"\r\n")[1:-1] if line[:1] != b","})
        probes = [dates[0], dates[len(dates) // 2], dates[-1], b"1989-12-31"]

        def answers():
            seeks = [run("seek", "reg", d.decode(), cwd=self.dir) for d in probes]
            return ([(r.returncode, r.stdout) for r in seeks],
                    self.export_rows("reg", "--order", "1"),
                    self.export_rows("reg", "--order", "2"))
        intact = answers()
        self.assertEqual([code for code, _ in intact[0]], [0, 0, 0, 1])
        files = {name: read_bytes(self.path(name)) for name in ("theorder.ntx", "theorder2.ntx")}
        damages = {
            "cut short": lambda data: data[:len(data) // 3 + 100],
            "tail never written": lambda data: data[:len(data) // 3] + bytes(
                len(data) - len(data) // 3),
        }
        for what, damage in damages.items():
            with self.subTest(what):
                for name, data in files.items():
                    self.write(name, damage(data))
                self.assertIn("Corruption detected", self.tool_fails("check", "reg"))
                self.assertEqual(answers(), intact)


class TableInUseTest(ToolCase):
    def test_a_table_held_by_another_program_is_refused(self):
        self.tool("create", "reg")
        before = digest(self.path("reg.dbf"))
        with open(self.path("reg.dbf"), "rb") as held:
            # The whole-file lock the storage takes for an exclusive open.
            fcntl.flock(held, fcntl.LOCK_EX)
            for args in (["export", "reg"], ["generate", "reg", "5"], ["set", "reg", "1", "TYPE=x"]):
                with self.subTest(args[0]):
                    err = self.tool_fails(*args)
                    self.assertIn("Open error: reg.dbf (DOS Error 32): another program has it open",
                                  err)
        self.assertEqual(digest(self.path("reg.dbf")), before)


def utf8_csv(rows, bom=False):
    """A CSV file in UTF-8 (str rows), as spreadsheet programs write one."""
    return (b"\xef\xbb\xbf" if bom else b"") + csv_bytes([[v.encode() for v in r] for r in rows])


def register_row(date, origin, descript, assignto=""):
    return [date, "", "In Bound", "Postal", "Letter", origin, descript, assignto]


class CodePageTest(ToolCase):
    """Tables in other Windows code pages than 1252: the mark says which, and
    every path converts with it."""

    def table_texts(self, table):
        """The records as dbfread reads them, choosing the codec from the mark
        byte alone."""
        path = self.path(table if table.endswith(".dbf") else table + ".dbf")
        return [[r[n] for n in NAMES] for r in dbfread.DBF(path, char_decode_errors="strict")]

    def test_create_marks_the_code_page_and_dbfread_reads_the_letters(self):
        for code_page, mark, codec, origin, descript in [
                ("1251", 0xC9, "cp1251", "Почта России",
                 "Письмо Ёё ЃЌЏђќ"),
                ("1250", 0xC8, "cp1250", "Urząd Skarbowy Łódź",
                 "Pismo ŤŹť żółw"),
        ]:
            with self.subTest(code_page):
                table = "t" + code_page + ".dbf"
                self.tool("create", table, "--code-page", code_page)
                self.assertEqual(read_bytes(self.path(table))[29], mark)
                self.write("in.csv", utf8_csv([NAMES, register_row("2024-03-01", origin, descript)]))
                self.assertIn(b"1 record imported", self.tool("import", table, "in.csv"))
                self.assertEqual(dbfread.DBF(self.path(table)).encoding, codec)
                self.assertEqual(self.table_texts(table)[0][5:7], [origin, descript])
                # The table holds the code page's bytes, not UTF-8.
                self.assertIn(descript.encode(codec), read_bytes(self.path(table)))
                page = self.tool("report", table, "--from", "2024-03-01", "--to", "2024-03-01")
                self.assertIn(origin, page.decode("utf-8"))
                self.assertIn(descript, page.decode("utf-8"))

    def test_a_utf8_file_goes_into_a_1252_table_as_its_letters(self):
        self.tool("create", "w")
        for bom in (False, True):
            self.write("in.csv", utf8_csv([NAMES, register_row("2024-03-01", "Jürgen Müller",
                                                               "€ 5 Š")], bom))
            self.tool("import", "w", "in.csv")
        data = read_bytes(self.path("w.dbf"))
        self.assertEqual(data.count(b"J\xfcrgen M\xfcller"), 2)
        self.assertNotIn("Jürgen".encode(), data)
        # A file in the table's code page stays as it is, per file.
        self.write("ansi.csv", csv_bytes([[n.encode() for n in NAMES],
                                          [b"2024-03-02", b"", b"In Bound", b"Fax", b"Card",
                                           b"\xc3\xa9t\xe9", b"", b""]]))
        self.tool("import", "w", "ansi.csv")
        self.assertEqual(self.table_texts("w")[2][5], "Ã©té")

    def test_lengths_count_the_tables_bytes_and_missing_letters_are_refused(self):
        self.tool("create", "r", "--code-page", "1251")
        sixty = "Ж" * 60  # 120 bytes in UTF-8, 60 in 1251: it fits
        self.write("in.csv", utf8_csv([NAMES, register_row("2024-03-01", "x", sixty)]))
        self.tool("import", "r", "in.csv")
        self.assertEqual(self.table_texts("r")[0][6], sixty)
        before = digest(self.path("r.dbf"))
        self.write("long.csv", utf8_csv([NAMES, register_row("2024-03-01", "x", sixty + "Ж")]))
        self.assertIn("long.csv line 2: DESCRIPT is 61 bytes long; the field holds 60 bytes",
                      self.tool_fails("import", "r", "long.csv"))
        self.write("pl.csv", utf8_csv([NAMES, register_row("2024-03-01", "x", "ok"),
                                       register_row("2024-03-01", "Łódź", "x")]))
        err = self.tool_fails("import", "r", "pl.csv")
        self.assertIn("pl.csv line 3: FROM holds", err)
        self.assertIn("U+0141", err)
        self.assertIn("1251", err)
        err = self.tool_fails("set", "r", "1", "FROM=Łódź")
        self.assertIn("FROM holds", err)
        self.assertEqual(digest(self.path("r.dbf")), before)
        self.tool("set", "r", "1", "FROM=Чехов", "ASSIGNTO=Я")
        self.assertEqual(self.table_texts("r")[0][5:8], [
            "Чехов", sixty, "Я"])

    def test_exports_in_bytes_or_utf8_import_back_to_the_same_bytes(self):
        self.tool("create", "a", "--code-page", "1251")
        rows = [register_row("2024-03-0%d" % i, "Почта %d" % i,
                             "Письмо, \"Ё\"\r\nђ", "Я")
                for i in range(1, 4)]
        self.write("in.csv", utf8_csv([NAMES] + rows))
        self.tool("import", "a", "in.csv")
        plain = self.tool("export", "a")
        self.assertIn("Письмо".encode("cp1251"), plain)
        utf8 = self.tool("export", "a", "--utf8")
        self.assertTrue(utf8.startswith(b"\xef\xbb\xbf"))
        self.assertEqual(utf8[3:].decode("utf-8"), plain.decode("cp1251"))
        for name, data in (("plain.csv", plain), ("utf8.csv", utf8)):
            with self.subTest(name):
                table = name.split(".")[0]
                self.tool("create", table, "--code-page", "1251")
                self.write(name, data)
                self.tool("import", table, name)
                self.assertEqual(self.tool("export", table), plain)

    def test_find_compares_characters_of_any_alphabet_without_case(self):
        self.tool("create", "f", "--code-page", "1251")
        self.write("in.csv", utf8_csv([NAMES,
                                       register_row("2024-03-01", "ЧЕХОВ", "ПИСЬМО"),
                                       register_row("2024-03-02", "x", "яблоко")]))
        self.tool("import", "f", "in.csv")
        for text, records in [("письмо", ["1"]),  # lower case finds capitals
                              ("чех", ["1"]),
                              ("ЯБ", ["2"]),
                              ("џ", [])]:  # "џ" is not "я"
            with self.subTest(text):
                r = run("find", "f", text, "--csv", cwd=self.dir)
                lines = r.stdout.splitlines()[1:]
                self.assertEqual([l.split(b",")[0] for l in lines],
                                 [b"2024-03-0" + n.encode() for n in records], r.stderr)
        out = self.tool("find", "f", "письмо").decode("utf-8")
        self.assertIn("ПИСЬМО", out)

    def test_find_in_a_double_byte_table_matches_whole_characters(self):
        self.tool("create", "j", "--code-page", "932")
        # ア is 83 41: its second byte is the code of "A".
        self.write("in.csv", utf8_csv([NAMES, register_row("2024-03-01", "アア", "税務署")]))
        self.tool("import", "j", "in.csv")
        self.assertEqual(self.table_texts("j")[0][5:7], ["アア", "税務署"])
        self.assertEqual(run("find", "j", "a", "--field", "FROM", cwd=self.dir).returncode, 1)
        self.assertEqual(run("find", "j", "\u30a2", "--field", "FROM", cwd=self.dir).returncode, 0)
        self.assertEqual(run("find", "j", "務", cwd=self.dir).returncode, 0)

    def test_code_page_sets_the_mark_and_nothing_else(self):
        self.tool("create", "m")
        self.tool("generate", "m", "20")
        before = read_bytes(self.path("m.dbf"))
        self.assertIn(b"marked as code page 1251 (0xC9)", self.tool("code-page", "m", "1251"))
        after = read_bytes(self.path("m.dbf"))
        self.assertEqual(after[29], 0xC9)
        self.assertEqual(after[:29] + after[30:], before[:29] + before[30:])
        self.assertEqual(dbfread.DBF(self.path("m.dbf")).encoding, "cp1251")
        self.assertIn("65001", self.tool_fails("code-page", "m", "65001", code=2))
        self.assertIn("code page 7 is not", self.tool_fails("export", "m", "--code-page", "7", code=2))

    def test_code_page_0_unmarks_and_without_n_marks_only_an_unmarked_table(self):
        self.tool("create", "m")
        self.tool("generate", "m", "5")
        before = read_bytes(self.path("m.dbf"))
        # Each step: the arguments after the table, what it says, the mark
        # afterwards. Without N the system's code page (1252 here) goes only
        # onto a table without a mark.
        for args, says, mark in [
                (["0"], "without a code page mark (0x00)", 0x00),
                ([], "marked as code page 1252 (0x03)", 0x03),
                (["1251"], "marked as code page 1251 (0xC9)", 0xC9),
                ([], "marked as code page 1251 (0xC9), kept", 0xC9),
                (["0"], "without a code page mark (0x00)", 0x00),
        ]:
            with self.subTest(args=args, mark=mark):
                self.assertEqual(self.tool("code-page", "m", *args).decode(), "m.dbf: " + says + "\n")
                after = read_bytes(self.path("m.dbf"))
                self.assertEqual(after[29], mark)
                self.assertEqual(after[:29] + after[30:], before[:29] + before[30:])
        self.assertIn("at most N", self.tool_fails("code-page", "m", "1251", "1250", code=2))
        self.assertIn("at most N", self.tool_fails("code-page", code=2))

    def test_an_unmarked_table_is_read_as_1252_with_a_warning(self):
        self.tool("create", "u")
        self.write("in.csv", csv_bytes([[n.encode() for n in NAMES],
                                        [b"2024-03-01", b"", b"In Bound", b"Fax", b"Card",
                                         b"\xcf\xe8\xf1\xfc\xec\xee", b"", b""]]))
        self.tool("import", "u", "in.csv")
        data = bytearray(read_bytes(self.path("u.dbf")))
        data[29] = 0
        self.write("u.dbf", bytes(data))
        r = run("find", "u", "Ïè", cwd=self.dir)
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"warning: u.dbf's code page mark 0x00 names no code page", r.stderr)
        self.assertIn(b"1252", r.stderr)
        # --code-page says it outright, without a warning.
        self.assertIn("Письмо",
                      self.tool("find", "u", "пись", "--code-page", "1251").decode())


class HelpTest(ToolCase):
    def test_help_for_the_tool_and_every_command(self):
        out = self.tool("--help").decode()
        commands = [line.split()[0] for line in out.split("Commands:\n")[1].split("\n\n")[0]
                    .splitlines()]
        for name in ("create", "generate", "import", "export", "set"):
            self.assertIn(name, commands)
        for name in commands:
            with self.subTest(name):
                text = self.tool(name, "--help").decode()
                self.assertTrue(text.startswith("Usage: vardello-tool " + name), text)
                self.assertEqual(self.tool("help", name).decode(), text)
        self.tool_fails(code=2)
        self.assertIn('unknown command "frobnicate"', self.tool_fails("frobnicate", code=2))


if __name__ == "__main__":
    unittest.main(verbosity=1)
