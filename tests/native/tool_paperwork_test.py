"""vardello-tool's paperwork end to end: find, export of a date range, report.

Every expectation is worked out here from dbfread's reading of the table, an
independent DBF reader; the report is read back with Python's html.parser.
Each command runs with both index files beside the table, without them, with
index files that missed records appended later and with index files that
missed changes of dates: the answer is the table's every time.

Usage: tool_paperwork_test.py PATH/TO/vardello-tool [unittest options]
"""

import csv
import datetime
import fcntl
import html.parser
import io
import os
import random
import shutil
import sys
import unittest

import dbfread

import tool_case
from tool_case import FIELDS, NAMES, csv_bytes, digest, read_bytes, run

if __name__ == "__main__":
    tool_case.TOOL = os.path.abspath(sys.argv.pop(1))


class ToolCase(tool_case.ToolCase):
    folder_prefix = "vardello-paperwork-"


DIRECTIONS = ["In Bound", "Out Bound"]
MODES = ["Courier", "Postal", "Dispatch", "Fax", "Others"]
KINDS = ["Letter", "Parcel", "Card", "Bills", "Registered Mail", "Others"]
STAFF = ["Accounts", "accounts desk", "R. Patel", "S. Novak", "Legal", ""]


def fixture_rows():
    """About 240 records from December 2023 to April 2024, several a day, and
    the texts that catch faults: markup and quotes, the code page's upper half
    in both cases, line breaks, blanks, an unknown direction and mode."""
    rnd = random.Random(11)
    rows = []
    start = datetime.date(2023, 12, 10)
    for i in range(230):
        d = start + datetime.timedelta(rnd.randrange(130))
        rows.append([d.isoformat().encode(), b"REF/%04d" % i, rnd.choice(DIRECTIONS).encode(),
                     rnd.choice(MODES).encode(), rnd.choice(KINDS).encode(),
                     rnd.choice([b"Riverside Bank", b"Tax Office", b"City Council"]),
                     rnd.choice([b"Invoice", b"Quotation request", b"Court summons"]),
                     rnd.choice(STAFF).encode()])
    rows += [
        [b"2024-02-01", b"  leading blanks", b"In Bound", b"Fax", b"Card", b"Caf\xe9 M\xfcller",
         b'<b>Tom & "Jerry"</b> \'quoted\'', b"R&D <Lab>"],
        [b"2024-02-01", b"X&Y", b"Out Bound", b"Pigeon", b"", b"CAF\xc9 M\xdcLLER",
         b"two\r\nlines", b"R&D <Lab>"],
        [b"2024-03-31", b"\x80 100", b"Internal", b"Postal", b"Letter", b"\x8a\x9f", b"last day",
         b""],
        [b"", b"NO-DATE", b"In Bound", b"Fax", b"Letter", b"Riverside Bank", b"no date", b"Legal"],
        [b"", b"", b"Out Bound", b"", b"", b"", b"", b""],
        [b"2024-01-31", b"ENDJAN", b"Out Bound", b"Courier", b"Parcel", b"Tax Office",
         b"end of January", b"S. Novak"],
    ]
    return rows


def ansi(value):
    return value.encode("cp1252")


def csv_of(record):
    """The CSV line export writes for a dbfread record."""
    fields = [record["SENDDATE"].isoformat().encode() if record["SENDDATE"] else b""]
    fields += [ansi(record[n]) for n in NAMES[1:]]
    return csv_bytes([fields])


def newest_first(records):
    return sorted(records, key=lambda r: (r["SENDDATE"] is None,
                                          -(r["SENDDATE"] or datetime.date.min).toordinal(),
                                          r["RECNO"]))


def in_range(record, first, last, kind=None):
    d = record["SENDDATE"]
    if (first or last) and d is None:
        return False
    if first and d < first:
        return False
    if last and d > last:
        return False
    return kind is None or record["TYPE"].lower() == kind.lower()


def day(text):
    return datetime.date.fromisoformat(text) if text else None


# Records whose date the "amended" layout changes in the table alone: into the
# ranges the tests ask for, one of them into a year that has no other record.
AMENDED_DATES = [(3, datetime.date(2024, 2, 1)), (4, datetime.date(2024, 1, 31)),
                 (6, datetime.date(1999, 6, 15)), (9, datetime.date(2023, 12, 31)),
                 (12, datetime.date(2024, 3, 31)), (15, datetime.date(2024, 2, 29))]


class PaperworkCase(ToolCase):
    """A register table zqvmailer.dbf in the test's folder, its index files
    set up as `layout` says."""

    layout = "indexed"

    def setUp(self):
        super().setUp()
        rows = fixture_rows()
        self.tool("create")
        self.write("in.csv", csv_bytes([[n.encode() for n in NAMES]] + rows))
        self.tool("import", "zqvmailer", "in.csv")
        os.remove(self.path("in.csv"))
        if self.layout in ("indexed", "stale", "amended"):
            self.tool("reindex", "zqvmailer")
        if self.layout == "stale":
            # Records appended by a program that does not keep the index files:
            # a walk of the old ascending index would miss them.
            for name in ("theorder.ntx", "theorder2.ntx"):
                shutil.move(self.path(name), self.path(name + ".old"))
            extra = [[b"2024-02-%02d" % d, b"LATE/%d" % d, b"In Bound", b"Fax", b"Card",
                      b"Late Sender", b"appended later", b"Legal"] for d in (1, 14, 29)]
            self.write("late.csv", csv_bytes([[n.encode() for n in NAMES]] + extra))
            self.tool("import", "zqvmailer", "late.csv")
            os.remove(self.path("late.csv"))
            for name in ("theorder.ntx", "theorder2.ntx"):
                shutil.move(self.path(name + ".old"), self.path(name))
        if self.layout == "amended":
            # Dates changed in the table behind the index files' back, as a
            # kill or a power cut between the table's write and theirs leaves
            # them: a walk of the ascending index would miss the new dates.
            with open(self.path("zqvmailer.dbf"), "r+b") as table:
                for number, date in AMENDED_DATES:
                    table.seek(290 + (number - 1) * 171 + 1)
                    table.write(date.strftime("%Y%m%d").encode())
        self.records = []
        table = dbfread.DBF(self.path("zqvmailer.dbf"), encoding="cp1252",
                            char_decode_errors="strict")
        for number, r in enumerate(table, 1):
            record = dict(r)
            record["RECNO"] = number
            self.records.append(record)

    def files(self):
        return sorted(os.listdir(self.dir))

    def refused(self, *args):
        """Runs a command that must be refused with exit code 2, leaving every
        file as it was and adding none."""
        before = {name: digest(self.path(name)) for name in self.files()}
        err = self.tool_fails(*args, code=2)
        self.assertEqual({name: digest(self.path(name)) for name in self.files()}, before)
        return err


# ---- find


class FindTest(PaperworkCase):
    def find_csv(self, *args, code=0):
        r = run("find", "--csv", *args, cwd=self.dir)
        self.assertEqual(r.returncode, code, r.stderr)
        self.assertEqual(r.stderr, b"")
        return r.stdout

    def test_cases(self):
        jan, feb = datetime.date(2024, 1, 1), datetime.date(2024, 2, 1)
        every_text = [n for n, kind, _ in FIELDS if kind == "C"]

        def contains(text, fields):
            return lambda r: any(text.lower() in (r[f].lower() if isinstance(r[f], str)
                                                  else (r[f].isoformat() if r[f] else ""))
                                 for f in fields)

        cases = [
            # (name, arguments, which records)
            ("any field", ["riverside"], contains("riverside", every_text)),
            ("case", ["RIVERSIDE"], contains("riverside", every_text)),
            ("one field", ["ACC", "--field", "assignto"], contains("acc", ["ASSIGNTO"])),
            ("not in that field", ["riverside", "--field", "DESCRIPT"], lambda r: False),
            ("a date field as text", ["2024-02", "--field", "SENDDATE"],
             contains("2024-02", ["SENDDATE"])),
            ("range", ["", "--from", "2024-01-01", "--to", "2024-01-31"],
             lambda r: in_range(r, jan, datetime.date(2024, 1, 31))),
            ("one day", ["", "--from", "2024-02-01", "--to", "2024-02-01"],
             lambda r: in_range(r, feb, feb)),
            ("open start", ["court", "--to", "2023-12-31"],
             lambda r: in_range(r, None, datetime.date(2023, 12, 31))
             and contains("court", every_text)(r)),
            ("open end and direction", ["", "--from", "2024-03-15", "--type", "out bound"],
             lambda r: in_range(r, datetime.date(2024, 3, 15), None, "Out Bound")),
            ("code page, typed in UTF-8", ["m\u00fcller"], contains("m\u00fcller", every_text)),
            ("code page, Windows bytes", [b"M\xdcLLER".decode("latin-1")],
             contains("m\u00fcller", every_text)),
            ("markup", ['"jerry"'], contains('"jerry"', every_text)),
            ("capitals beyond ASCII", ["\u0161\u00ff"], contains("\u0161\u00ff", every_text)),
            ("dash text after --", ["--", "-"], contains("-", every_text)),
        ]
        for name, args, wanted in cases:
            with self.subTest(name):
                args = [a.encode("latin-1") if name.endswith("bytes") else a for a in args]
                expected = newest_first([r for r in self.records if wanted(r)])
                code = 0 if expected else 1
                out = self.find_csv(*args, code=code)
                self.assertEqual(out, csv_bytes([[n.encode() for n in NAMES]]) +
                                 b"".join(csv_of(r) for r in expected))
                if name == "range":
                    self.assertGreater(len(expected), 20)
        # The table is named, or zqvmailer.dbf of the current folder is meant.
        self.assertEqual(self.find_csv("zqvmailer.dbf", "riverside"), self.find_csv("riverside"))

    def test_aligned_table(self):
        first, last = datetime.date(2024, 2, 1), datetime.date(2024, 2, 3)
        expected = newest_first([r for r in self.records if in_range(r, first, last)])
        out = self.tool("find", "", "--from", "2024-02-01", "--to", "2024-02-03").decode("utf-8")
        lines = out.split("\n")
        self.assertEqual(lines[-1], "")
        self.assertEqual(lines[-2], "%d records" % len(expected))
        header, rows = lines[0], lines[1:-2]
        names = ["Record"] + NAMES
        starts = [header.index(n) for n in names]
        self.assertEqual(header.split(), names)
        self.assertEqual(len(rows), len(expected))
        for line, record in zip(rows, expected):
            cells = [line[a:b].strip(" ") for a, b in zip(starts, starts[1:] + [None])]
            for a in starts[1:]:
                if a < len(line):  # blank fields at the end of a line are left off
                    self.assertEqual(line[a - 2:a], "  ", line)
            shown = [str(record["RECNO"]), record["SENDDATE"].isoformat()]
            shown += [record[n].replace("\r", " ").replace("\n", " ").strip(" ")
                      for n in NAMES[1:]]
            self.assertEqual(cells, shown)
            # Record numbers stand right-aligned under their heading.
            self.assertEqual(len(line[:starts[1]].rstrip(" ")), len("Record"), line)
        self.assertTrue(any("Caf\u00e9 M\u00fcller" in line for line in rows))

        r = run("find", "no such text anywhere", cwd=self.dir)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (1, b"no record matches\n", b""))

    def test_bad_input(self):
        cases = [
            (["x", "--from", "2023-02-29"], '--from "2023-02-29" is not a date'),
            (["x", "--to", "2024-13-01"], '--to "2024-13-01" is not a date'),
            (["x", "--from", "01/02/2024"], "is not a date of the form YYYY-MM-DD"),
            (["x", "--from", "2024-03-01", "--to", "2024-02-01"],
             "--from 2024-03-01 is after --to 2024-02-01"),
            (["x", "--field", "SENDER"], 'zqvmailer.dbf has no field "SENDER"'),
            (["x", "--type", "sideways"], '--type takes "In Bound" or "Out Bound"'),
            (["nothere", "x"], "nothere.dbf (DOS Error 2): there is no such table"),
            (["x", "--colour"], "unknown option --colour"),
            ([], "find needs TEXT"),
            (["a", "b", "c"], "find needs TEXT"),
        ]
        for args, message in cases:
            with self.subTest(args):
                self.assertIn(message, self.refused("find", *args))


class FindWithoutIndexTest(FindTest):
    layout = "bare"


class FindWithStaleIndexTest(FindTest):
    layout = "stale"


# Proves R14: the *WithAmendedDatesTest classes and SeekWithAmendedDatesTest run
# the commands on dates changed behind the index files' back.
class FindWithAmendedDatesTest(FindTest):
    layout = "amended"


# ---- export of a range


class ExportRangeTest(PaperworkCase):
    def test_exactly_the_records_of_the_range(self):
        cases = [
            # (arguments, first, last, direction, order)
            (["--from", "2024-02-01", "--to", "2024-02-29"], "2024-02-01", "2024-02-29", None, None),
            (["--from", "2024-01-31", "--to", "2024-01-31"], "2024-01-31", "2024-01-31", None, None),
            (["--from", "2024-03-31", "--to", "2024-03-31", "--type", "In Bound"],
             "2024-03-31", "2024-03-31", "In Bound", None),
            (["--to", "2023-12-31", "--order", "1"], None, "2023-12-31", None, "1"),
            (["--from", "2024-03-20", "--order", "2"], "2024-03-20", None, None, "2"),
            (["--type", "Out Bound"], None, None, "Out Bound", None),
            (["--from", "1999-01-01", "--to", "1999-12-31"], "1999-01-01", "1999-12-31", None, None),
        ]
        for args, first, last, kind, order in cases:
            with self.subTest(args):
                wanted = [r for r in self.records if in_range(r, day(first), day(last), kind)]
                if order == "1":
                    wanted = newest_first(wanted)
                elif order == "2":
                    wanted = sorted(wanted, key=lambda r: (r["SENDDATE"] or datetime.date.min,
                                                           r["RECNO"]))
                out = self.export_rows("zqvmailer", *args)
                self.assertEqual(out, csv_bytes([[n.encode() for n in NAMES]]) +
                                 b"".join(csv_of(r) for r in wanted))
                # The export reads back as the same records through a CSV reader.
                rows = list(csv.reader(io.StringIO(out.decode("cp1252"), newline="")))
                self.assertEqual(len(rows) - 1, len(wanted))

    def test_bad_input(self):
        cases = [
            (["zqvmailer", "--from", "2024-02-30"], '--from "2024-02-30" is not a date'),
            (["zqvmailer", "--from", "2024-03-02", "--to", "2024-03-01"], "is after --to"),
            (["zqvmailer", "--type", "Both"], "--type takes"),
            (["nothere", "--from", "2024-01-01"], "there is no such table"),
        ]
        for args, message in cases:
            with self.subTest(args):
                self.assertIn(message, self.refused("export", *args))


class ExportRangeWithoutIndexTest(ExportRangeTest):
    layout = "bare"


class ExportRangeWithStaleIndexTest(ExportRangeTest):
    layout = "stale"


class ExportRangeWithAmendedDatesTest(ExportRangeTest):
    layout = "amended"


# ---- report


class Element:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent = tag, dict(attrs), parent
        self.children, self.parts = [], []

    def classes(self):
        return (self.attrs.get("class") or "").split()

    def text(self):
        return "".join(p if isinstance(p, str) else p.text() for p in self.parts)

    def all(self, tag=None, cls=None):
        for child in self.children:
            if (tag is None or child.tag == tag) and (cls is None or cls in child.classes()):
                yield child
            yield from child.all(tag, cls)


class PageParser(html.parser.HTMLParser):
    VOID = {"meta", "col", "br", "hr", "img", "input", "link"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Element("#document", [], None)
        self.at = self.root

    def handle_starttag(self, tag, attrs):
        element = Element(tag, attrs, self.at)
        self.at.children.append(element)
        self.at.parts.append(element)
        if tag not in self.VOID:
            self.at = element

    def handle_startendtag(self, tag, attrs):
        element = Element(tag, attrs, self.at)
        self.at.children.append(element)
        self.at.parts.append(element)

    def handle_endtag(self, tag):
        if tag in self.VOID:
            return
        assert self.at.tag == tag, "</%s> closes <%s>" % (tag, self.at.tag)
        self.at = self.at.parent

    def handle_data(self, data):
        self.at.parts.append(data)


def parse_page(data):
    parser = PageParser()
    parser.feed(data.decode("utf-8"))
    parser.close()
    assert parser.at is parser.root, "unclosed <%s>" % parser.at.tag
    return parser.root


def tally(records, field, known):
    counts = {}
    for r in records:
        counts[r[field]] = counts.get(r[field], 0) + 1
    out = [(k, counts.pop(k, 0)) for k in known]
    blank = counts.pop("", 0)
    out += sorted(counts.items(), key=lambda kv: ansi(kv[0]))
    if blank:
        out.append(("(blank)", blank))
    return out


class ReportTest(PaperworkCase):
    def report(self, first, last, *more):
        out = self.tool("report", "--from", first, "--to", last, "-o", "page.html", *more)
        self.assertTrue(out.startswith(b"page.html: "), out)
        with open(self.path("page.html"), "rb") as f:
            data = f.read()
        return data, parse_page(data)

    def check_self_contained(self, data, page):
        self.assertEqual(list(page.all("script")), [])
        self.assertEqual(list(page.all("link")), [])
        for element in page.all():
            for name in ("src", "href", "srcset", "action"):
                self.assertNotIn(name, element.attrs, element.tag)
        style = "".join(s.text() for s in page.all("style"))
        self.assertNotIn("url(", style)
        self.assertNotIn("@import", style)
        self.assertIn(b'<meta charset="utf-8">', data)

    def check_day_book(self, page, records):
        days = list(page.all("section", "day"))
        self.assertEqual([d.attrs["data-date"] for d in days],
                         sorted({r["SENDDATE"].isoformat() for r in records}))
        for section in days:
            on_day = [r for r in records if r["SENDDATE"].isoformat() == section.attrs["data-date"]]
            heads = [th.text() for th in next(section.all("thead")).all("th")]
            self.assertEqual(heads[-1], "Received by / signature")
            groups = list(section.all("tbody", "group"))
            names = sorted({r["ASSIGNTO"] for r in on_day},
                           key=lambda n: (n == "", ansi(n.lower()), ansi(n)))
            self.assertEqual([g.attrs["data-forward-to"] for g in groups], names)
            running = 0
            for group in groups:
                members = sorted((r for r in on_day if r["ASSIGNTO"] == group.attrs["data-forward-to"]),
                                 key=lambda r: r["RECNO"])
                rows = list(group.all("tr", "item"))
                self.assertEqual([int(tr.attrs["data-record"]) for tr in rows],
                                 [r["RECNO"] for r in members])
                for tr, r in zip(rows, members):
                    running += 1
                    cells = [td.text() for td in tr.all("td")]
                    self.assertEqual(cells, [str(running), r["REFERENCE"], r["TYPE"], r["SENDWAYS"],
                                             r["ITEMS"], r["FROM"], r["DESCRIPT"], ""])
                    self.assertIn("sign", list(tr.all("td"))[-1].classes())

    def bars(self, page, chart_id):
        svg = [s for s in page.all("svg") if s.attrs.get("id") == chart_id]
        self.assertEqual(len(svg), 1, chart_id)
        bars = list(svg[0].all("rect", "bar"))
        heights = [float(b.attrs["height"]) for b in bars]
        counts = [int(b.attrs["data-count"]) for b in bars]
        # Heights in proportion to the counts, every bar on the same baseline.
        top = max(heights)
        self.assertGreater(top, 0)
        for h, c in zip(heights, counts):
            self.assertAlmostEqual(h, c * top / max(counts), delta=0.011, msg=chart_id)
        self.assertEqual(len({round(float(b.attrs["y"]) + float(b.attrs["height"]), 1)
                              for b in bars}), 1, chart_id)
        return bars

    def check_figures(self, page, records, first, last):
        figures = [s for s in page.all("section") if s.attrs.get("id") == "figures"]
        self.assertEqual(len(figures), 1)
        for fid, field, known in (("by-direction", "TYPE", DIRECTIONS),
                                  ("by-mode", "SENDWAYS", MODES),
                                  ("by-kind", "ITEMS", KINDS)):
            with self.subTest(fid):
                expected = tally(records, field, known)
                block = [d for d in figures[0].all("div") if d.attrs.get("id") == fid][0]
                table = [(tr.children[0].text(), int(tr.children[1].text()))
                         for tr in next(block.all("tbody")).all("tr")]
                self.assertEqual(table, expected)
                bars = self.bars(page, fid + "-chart")
                self.assertEqual([(b.attrs["data-label"], int(b.attrs["data-count"])) for b in bars],
                                 expected)
        months = []
        y, m = first.year, first.month
        while (y, m) <= (last.year, last.month):
            months.append("%04d-%02d" % (y, m))
            y, m = (y + 1, 1) if m == 12 else (y, m + 1)
        block = [d for d in figures[0].all("div") if d.attrs.get("id") == "by-month"][0]
        rows = list(next(block.all("tbody")).all("tr"))
        self.assertEqual([tr.attrs["data-month"] for tr in rows], months)
        bars = self.bars(page, "by-month-chart")
        self.assertEqual(len(bars), 2 * len(months))
        for i, month in enumerate(months):
            of_month = [r for r in records if r["SENDDATE"].strftime("%Y-%m") == month]
            counts = [sum(r["TYPE"] == d for r in of_month) for d in DIRECTIONS]
            cells = [int(td.text()) for td in rows[i].all("td")]
            self.assertEqual(cells[:2], counts)
            self.assertEqual(cells[-1], len(of_month))
            inbound, outbound = bars[2 * i], bars[2 * i + 1]
            self.assertEqual((inbound.attrs["data-label"], inbound.attrs["data-series"],
                              outbound.attrs["data-label"], outbound.attrs["data-series"]),
                             (month, "In Bound", month, "Out Bound"))
            self.assertEqual([int(inbound.attrs["data-count"]), int(outbound.attrs["data-count"])],
                             counts)
            # Side by side: the outgoing bar right after the incoming one.
            right_edge = float(inbound.attrs["x"]) + float(inbound.attrs["width"])
            self.assertTrue(0 <= float(outbound.attrs["x"]) - right_edge < 5)

    def test_day_book_and_figures(self):
        cases = [
            ("2024-02-01", "2024-03-31", []),           # two months, the odd texts in them
            ("2023-12-15", "2024-02-10", []),           # across the turn of the year
            ("2024-02-01", "2024-02-01", []),           # one day
            ("2024-01-01", "2024-03-31", ["--type", "In Bound"]),
        ]
        for first, last, more in cases:
            with self.subTest((first, last, more)):
                data, page = self.report(first, last, *more)
                kind = more[1] if more else None
                records = [r for r in self.records if in_range(r, day(first), day(last), kind)]
                self.assertGreater(len(records), 0)
                self.check_self_contained(data, page)
                self.check_day_book(page, records)
                self.check_figures(page, records, day(first), day(last))
                meta = next(page.all("p", "meta")).text()
                self.assertIn("%d item" % len(records), meta)
                if kind:
                    self.assertIn("In Bound only", meta)

    def test_texts_are_escaped(self):
        data, page = self.report("2024-02-01", "2024-02-01")
        self.assertIn(b"&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt; &#39;quoted&#39;", data)
        self.assertNotIn(b"<b>Tom", data)
        self.assertIn(b'data-forward-to="R&amp;D &lt;Lab&gt;"', data)
        self.assertNotIn(b"<Lab>", data)
        # The code page's characters arrive as themselves in UTF-8.
        texts = [td.text() for td in page.all("td")]
        self.assertIn("Caf\u00e9 M\u00fcller", texts)
        self.assertIn("CAF\u00c9 M\u00dcLLER", texts)
        self.assertIn('<b>Tom & "Jerry"</b> \'quoted\'', texts)
        self.assertIn("two\r\nlines", texts)
        labels = [b.attrs["data-label"] for b in page.all("rect", "bar")]
        self.assertIn("Pigeon", labels)
        self.assertIn("(blank)", labels)

    def test_empty_range_and_standard_output(self):
        data, page = self.report("1999-01-01", "1999-01-31")
        self.assertIn("No items were recorded from 1 January 1999 to 31 January 1999",
                      next(page.all("p", "empty")).text())
        self.assertEqual(list(page.all("section")), [])
        self.assertEqual(list(page.all("svg")), [])
        self.check_self_contained(data, page)
        # Without -o the page goes to standard output and no file is made.
        before = self.files()
        out = self.tool("report", "zqvmailer.dbf", "--from", "2024-02-01", "--to", "2024-02-29")
        self.assertTrue(out.startswith(b"<!DOCTYPE html>"))
        self.assertEqual(len(list(parse_page(out).all("tr", "item"))),
                         sum(in_range(r, day("2024-02-01"), day("2024-02-29"))
                             for r in self.records))
        self.assertEqual(self.files(), before)

    def test_output_file_whole_or_not_at_all(self):
        self.write("page.html", b"the old page")
        self.report("2024-02-01", "2024-02-29")  # replaces it
        self.assertTrue(read_bytes(self.path("page.html")).startswith(b"<!DOCTYPE html>"))
        before = self.files()
        os.mkdir(self.path("folder.html"))
        err = self.tool_fails("report", "--from", "2024-02-01", "--to", "2024-02-29",
                              "-o", "folder.html")
        self.assertIn("cannot write folder.html", err)
        self.assertEqual(self.files(), sorted(before + ["folder.html"]))
        self.assertEqual(os.listdir(self.path("folder.html")), [])
        err = self.tool_fails("report", "--from", "2024-02-01", "--to", "2024-02-29",
                              "-o", os.path.join("no-such-folder", "page.html"))
        self.assertEqual(self.files(), sorted(before + ["folder.html"]))

    def test_bad_input(self):
        cases = [
            (["--from", "2024-01-01"], "report needs --from DATE and --to DATE"),
            (["--from", "2024-02-30", "--to", "2024-03-01"], '--from "2024-02-30" is not a date'),
            (["--from", "2024-03-02", "--to", "2024-03-01"], "is after --to"),
            (["nothere", "--from", "2024-01-01", "--to", "2024-01-02"], "no such table"),
            (["--from", "2024-01-01", "--to", "2024-01-02", "-o", "zqvmailer.dbf"],
             "would replace zqvmailer.dbf"),
            (["--from", "2024-01-01", "--to", "2024-01-02", "-o", "./theorder2.ntx"],
             "would replace theorder2.ntx"),
            (["--from", "2024-01-01", "--to", "2024-01-02", "-o"], "-o needs a FILE"),
            (["a", "b", "--from", "2024-01-01", "--to", "2024-01-02"], "at most one TABLE"),
        ]
        for args, message in cases:
            with self.subTest(args):
                self.assertIn(message, self.refused("report", *args))


class ReportWithoutIndexTest(ReportTest):
    layout = "bare"


class ReportWithStaleIndexTest(ReportTest):
    layout = "stale"


class ReportWithAmendedDatesTest(ReportTest):
    layout = "amended"


# ---- seek


# Proves R14 for seek.
class SeekWithAmendedDatesTest(PaperworkCase):
    """seek finds a record by the date the table holds, also where the index
    files missed the change: the first record of that date as the index
    rebuilt orders it (equal dates by record number)."""

    layout = "amended"

    def test_the_tables_dates_are_found(self):
        for _, date in AMENDED_DATES + [(0, datetime.date(2024, 1, 15))]:
            with self.subTest(date):
                numbers = [r["RECNO"] for r in self.records if r["SENDDATE"] == date]
                self.assertTrue(numbers)
                out = self.tool("seek", "zqvmailer", date.isoformat())
                self.assertEqual(out, b"%d\n" % min(numbers))
        r = run("seek", "zqvmailer", "1999-06-16", cwd=self.dir)
        self.assertEqual((r.returncode, r.stdout), (1, b"not found\n"))


# ---- a table that the register holds


class HeldTableTest(PaperworkCase):
    def test_refused_with_exit_code_2(self):
        with open(self.path("zqvmailer.dbf"), "rb") as held:
            # The whole-file lock the storage takes for an exclusive open.
            fcntl.flock(held, fcntl.LOCK_EX)
            for args in (["find", "x"], ["find", "", "--from", "2024-01-01"],
                         ["export", "zqvmailer", "--from", "2024-01-01", "--to", "2024-01-31"],
                         ["report", "--from", "2024-01-01", "--to", "2024-01-31", "-o", "p.html"]):
                with self.subTest(args[0]):
                    err = self.refused(*args)
                    self.assertIn("zqvmailer.dbf (DOS Error 32): another program has it open; "
                                  "close the register and try again", err)


class HelpTest(ToolCase):
    def test_every_option_is_explained(self):
        for command, options in (("find", ["--field", "--from", "--to", "--type", "--csv"]),
                                 ("export", ["--order", "--from", "--to", "--type"]),
                                 ("report", ["--from", "--to", "--type", "-o"])):
            with self.subTest(command):
                text = self.tool(command, "--help").decode()
                for option in options:
                    self.assertRegex(text, r"\n  %s " % option)


if __name__ == "__main__":
    unittest.main(verbosity=1)
