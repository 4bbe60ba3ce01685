"""vardello-tool in the alphabets of other offices: Russian (Windows-1251),
Polish (1250) and Japanese (932) tables, natively and as vardello-tool.exe
under Wine in the locale of each (Wine's ANSI code page follows LC_ALL).

Every path that converts texts gives the letters: create marks the table
(under Wine from the system's code page alone), import takes a UTF-8 CSV,
set a UTF-8 or UTF-16 argument, find folds the case of the search text and
matches whole characters, report and export --utf8 write UTF-8; python3-dbfread
reads the table right from its mark alone. Tables, CSV files and reports are
named with the locale's letters. Under Wine a search text and a value beyond
the system's code page arrive whole from the UTF-16 command line, and a file
name beyond it is refused rather than opened as look-alike letters. A Russian
table is published to a throwaway PostgreSQL 15 cluster and read back with
psql.

Usage: tool_locales_test.py PATH/TO/vardello-tool [unittest options]
       tool_locales_test.py --wine WINE_RUN PATH/TO/vardello-tool.exe [...]
"""

import csv
import io
import os
import subprocess
import sys
import unittest

import dbfread

import tool_case
import tool_postgres_test
from tool_case import NAMES, read_bytes

WINE_RUN = None  # scripts/wine-run when the tool is vardello-tool.exe


def run(args, cwd, locale):
    command = [WINE_RUN, tool_case.TOOL] if WINE_RUN else [tool_case.TOOL]
    env = dict(os.environ, LC_ALL=locale)
    return subprocess.run(command + list(args), cwd=cwd, env=env, capture_output=True)


def utf8_csv(rows):
    return "".join(",".join('"%s"' % f.replace('"', '""') for f in row) + "\r\n"
                   for row in rows).encode("utf-8")


# One office each: its locale, its table's code page and mark, Python's name
# for the code page, and texts in its letters. `search` differs from the
# description in the case of every letter that has one; `miss` must find
# nothing in field FROM: in 1251 "џ" (0x9F) is no "я" (0xFF), though
# Windows-1252 pairs those bytes as "Ÿ" and "ÿ"; in 932 the "a" of the
# second byte of "ア" (83 41) is no letter.
OFFICES = [
    dict(locale="ru_RU.UTF-8", code_page=1251, mark=0xC9, codec="cp1251",
         folder="Почта", table="реестр", file="письма",
         origin="Заявка, Почта", descript="Письмо Ёё ЃЌђќ", assign="Чехов",
         search="пИСЬМО ёЁ ѓќЂЌ", miss="џ"),
    dict(locale="pl_PL.UTF-8", code_page=1250, mark=0xC8, codec="cp1250",
         folder="Urząd", table="rejestr", file="listy",
         origin="Urząd Skarbowy Łódź", descript="Pismo ŤŹť żółw", assign="Łucja Świątek",
         search="pISMO ťźŤ ŻÓŁW", miss=None),
    dict(locale="ja_JP.UTF-8", code_page=932, mark=0x13, codec="cp932",
         folder="税務署", table="台帳", file="書簡",
         origin="アア", descript="税務署からの通知", assign="山田",
         search="からの通", miss="a"),
]

DAY = "2024-03-01"


def row(date, origin, descript, assign=""):
    return [date, "", "In Bound", "Postal", "Letter", origin, descript, assign]


class LocaleCase(tool_case.ToolCase):
    folder_prefix = "vardello-locales-"

    def tool_in(self, locale, *args, code=0, warned=False):
        """Runs the tool; requires exit code `code`, and on success nothing on
        standard error, or with `warned` only the warning of a table marked
        with another code page than the system's (under Wine)."""
        r = run(args, self.dir, locale)
        self.assertEqual(r.returncode, code, (args, r.stdout[-300:], r.stderr))
        if code == 0:
            lines = r.stderr.decode("latin-1").splitlines()
            if warned and WINE_RUN:
                self.assertEqual(len(lines), 1, lines)
                self.assertIn("the system's is", lines[0])
            else:
                self.assertEqual(lines, [], args)
        return r

    def create(self, office, table):
        """Creates `table` in the office's code page: under Wine the system's
        alone gives it; natively it is given."""
        option = [] if WINE_RUN else ["--code-page", str(office["code_page"])]
        self.tool_in(office["locale"], "create", table, *option)

    def dbfread_rows(self, path):
        """The records as dbfread reads them, the codec chosen from the mark."""
        table = dbfread.DBF(self.path(path), char_decode_errors="strict")
        return table.encoding, [[r[n] for n in NAMES] for r in table]


class OfficeTest(LocaleCase):
    def office_paths(self, o):
        def tool(*args, code=0):
            return self.tool_in(o["locale"], *args, code=code)

        os.mkdir(self.path(o["folder"]))
        table = os.path.join(o["folder"], o["table"])
        dbf = table + ".dbf"
        self.create(o, table)
        self.assertEqual(read_bytes(self.path(dbf))[29], o["mark"])

        csv_name = os.path.join(o["folder"], o["file"] + ".csv")
        self.write(csv_name, utf8_csv([NAMES, row(DAY, o["origin"], o["descript"]),
                                       row("2024-03-02", "x", "y")]))
        self.assertIn(b"2 records imported", tool("import", table, csv_name).stdout)
        tool("set", table, "1", "ASSIGNTO=" + o["assign"])
        encoding, rows = self.dbfread_rows(dbf)
        self.assertEqual(encoding, o["codec"])
        self.assertEqual(rows[0][5:8], [o["origin"], o["descript"], o["assign"]])
        # The table holds the code page's bytes.
        self.assertIn(o["descript"].encode(o["codec"]), read_bytes(self.path(dbf)))

        found = tool("find", table, o["search"], "--csv").stdout
        self.assertEqual([l.split(b",")[0] for l in found.splitlines()[1:]], [DAY.encode()])
        if o["miss"]:
            self.assertEqual(tool("find", table, o["miss"], "--field", "FROM", code=1).stdout,
                             b"no record matches\n")

        page_name = os.path.join(o["folder"], o["file"] + ".html")
        tool("report", table, "--from", DAY, "--to", DAY, "-o", page_name)
        page = read_bytes(self.path(page_name)).decode("utf-8")
        for text in (o["origin"], o["descript"], o["assign"]):
            self.assertIn(text, page)

        plain = tool("export", table).stdout
        self.assertIn(o["descript"].encode(o["codec"]), plain)
        utf8 = tool("export", table, "--utf8").stdout
        self.assertTrue(utf8.startswith(b"\xef\xbb\xbf"))
        exported = list(csv.reader(io.StringIO(utf8[3:].decode("utf-8"), newline="")))
        self.assertEqual(exported[1][5:8], [o["origin"], o["descript"], o["assign"]])
        # The UTF-8 export imports back to the same bytes.
        again = os.path.join(o["folder"], "again")
        self.create(o, again)
        self.write("again.csv", utf8)
        tool("import", again, "again.csv")
        self.assertEqual(tool("export", again).stdout, plain)

    def test_every_path_gives_the_offices_letters(self):
        for office in OFFICES:
            with self.subTest(office["locale"]):
                self.office_paths(office)


class BeyondTheSystemCodePageTest(LocaleCase):
    """A Russian table on a Western European system (1252): the search text
    and the value come from the command line whole."""

    def test_texts_beyond_the_ansi_code_page_and_file_names_that_cannot_be_opened(self):
        def tool(*args, code=0):
            return self.tool_in("C.UTF-8", *args, code=code, warned=True)

        self.tool_in("C.UTF-8", "create", "ru", "--code-page", "1251")
        self.write("in.csv", utf8_csv([NAMES, row(DAY, "Почта", "ПИСЬМО"),
                                       row("2024-03-02", "x", "другое")]))
        tool("import", "ru", "in.csv")
        found = tool("find", "ru", "письмо", "--csv").stdout
        self.assertEqual([l.split(b",")[0] for l in found.splitlines()[1:]], [DAY.encode()])
        tool("set", "ru", "2", "FROM=Чехов")
        self.assertEqual(self.dbfread_rows("ru.dbf")[1][1][5], "Чехов")
        # A letter the table's code page lacks is refused with its field.
        err = tool("set", "ru", "2", "FROM=Łódź", code=1).stderr.decode("latin-1")
        self.assertIn("FROM holds", err)
        self.assertIn("U+0141", err)
        if WINE_RUN:
            # No file of the system can have this name: refused, not opened
            # as "?????" or look-alikes.
            err = tool("create", "Почта", code=2).stderr.decode("utf-8")
            self.assertIn('the file name "Почта" holds a letter that the system\'s code page 1252 '
                          "lacks", err)
            self.assertEqual(os.listdir(self.dir).count("Почта.dbf"), 0)


class PublishedTest(LocaleCase):
    """A register made on a Russian machine, published to PostgreSQL and read
    back with psql."""

    def test_psql_reads_the_letters_and_matches_them_without_case(self):
        o = OFFICES[0]
        def tool(*args):
            return self.tool_in(o["locale"], *args).stdout

        self.create(o, "reg")
        self.write("in.csv", utf8_csv([NAMES, row(DAY, o["origin"], "Письмо"),
                                       row("2024-03-02", "Ѓ Ќ Џ ђ ќ", "другое")]))
        tool("import", "reg", "in.csv")
        self.assertEqual(self.dbfread_rows("reg.dbf")[0], "cp1251")
        script = tool("export", "reg", "--postgres", "letters")
        self.assertEqual(tool_postgres_test.psql(stdin=script).decode(),
                         "2 inserted, 0 updated, 0 unchanged\n")
        self.assertEqual(tool_postgres_test.sql(
            "SELECT descript FROM letters WHERE descript ILIKE '%письмо%'"), "Письмо")
        self.assertEqual(tool_postgres_test.sql(
            "SELECT \"from\" FROM letters ORDER BY record_number"),
            o["origin"] + "\nЃ Ќ Џ ђ ќ")


if __name__ == "__main__":
    if not os.environ.get(tool_postgres_test.INSIDE):
        sys.exit(tool_postgres_test.start_cluster(__file__))
    if sys.argv[1] == "--wine":
        WINE_RUN = os.path.abspath(sys.argv.pop(2))
        sys.argv.pop(1)
    tool_case.TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
