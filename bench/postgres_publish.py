"""Publishing a register to PostgreSQL: `vardello-tool export TABLE --postgres
NAME | psql` against the floor, loading the tool's CSV export with psql's
\\copy into an empty table of the same columns, in the same run.

Starts a throwaway PostgreSQL 15 cluster with pg_virtualenv, makes a register
with the tool's `generate`, and times in each round:
  floor        \\copy of the CSV file into an empty table (no key)
  csv pipe     `export TABLE | psql -c "\\copy ... FROM STDIN"` into an empty table
  publish      `export TABLE --postgres NAME | psql` into a missing table
  republish    the same again: every record unchanged
and prints the median of each with its ratio to the floor.

Usage: python3 bench/postgres_publish.py PATH/TO/vardello-tool [--records N] [--rounds R]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

INSIDE = "VARDELLO_POSTGRES_CLUSTER"
COLUMNS = ("senddate date, reference text, type text, sendways text, items text, "
           '"from" text, descript text, assignto text')


def shell(command, cwd):
    """Runs `command` through the shell; returns its seconds and output."""
    start = time.perf_counter()
    r = subprocess.run(command, shell=True, cwd=cwd, capture_output=True)
    seconds = time.perf_counter() - start
    if r.returncode != 0 or b"ERROR" in r.stderr:
        sys.exit("%s: exit %d\n%s" % (command, r.returncode, r.stderr.decode(errors="replace")))
    return seconds, r.stdout.decode(errors="replace").strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--records", type=int, default=1000000)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    folder = tempfile.mkdtemp(prefix="vardello-publish-")
    try:
        psql = "psql -X -q -v ON_ERROR_STOP=1"
        shell("%s create big && %s generate big %d" % (tool, tool, args.records), folder)
        shell("%s export big > big.csv" % tool, folder)
        size = os.path.getsize(os.path.join(folder, "big.dbf"))
        print("%d records, table %.1f MB, CSV %.1f MB" % (
            args.records, size / 1e6, os.path.getsize(os.path.join(folder, "big.csv")) / 1e6))
        times = {k: [] for k in ("floor", "csv pipe", "publish", "republish")}
        for _ in range(args.rounds):
            for table in ("floor", "piped", "register"):
                shell("%s -c 'DROP TABLE IF EXISTS %s'" % (psql, table), folder)
            shell("%s -c 'CREATE TABLE floor (%s)' -c 'CREATE TABLE piped (%s)'"
                  % (psql, COLUMNS, COLUMNS), folder)
            shell("%s -c 'CHECKPOINT'" % psql, folder)
            t, _ = shell("%s -c \"\\copy floor FROM 'big.csv' WITH (FORMAT csv, HEADER, "
                         "ENCODING 'WIN1252')\"" % psql, folder)
            times["floor"].append(t)
            t, _ = shell("%s export big | %s -c \"\\copy piped FROM STDIN WITH (FORMAT csv, "
                         "HEADER, ENCODING 'WIN1252')\"" % (tool, psql), folder)
            times["csv pipe"].append(t)
            shell("%s -c 'CHECKPOINT'" % psql, folder)
            t, out = shell("%s export big --postgres register | %s" % (tool, psql), folder)
            assert out == "%d inserted, 0 updated, 0 unchanged" % args.records, out
            times["publish"].append(t)
            t, out = shell("%s export big --postgres register | %s" % (tool, psql), folder)
            assert out == "0 inserted, 0 updated, %d unchanged" % args.records, out
            times["republish"].append(t)
        floor = statistics.median(times["floor"])
        print("%-10s %10s %8s   (median of %d rounds)" % ("", "seconds", "ratio", args.rounds))
        for name, values in times.items():
            m = statistics.median(values)
            print("%-10s %10.2f %8.2f" % (name, m, m / floor))
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    if not os.environ.get(INSIDE):
        if shutil.which("pg_virtualenv") is None:
            sys.exit("postgres_publish: pg_virtualenv is missing (scripts/install-deps)")
        env = {k: v for k, v in os.environ.items() if not k.startswith("PG")}
        env[INSIDE] = "1"
        sys.exit(subprocess.run(
            ["pg_virtualenv", "-t", "-v", "15", "-c", "--locale=C.UTF-8 --encoding=UTF8",
             sys.executable, os.path.abspath(__file__), *sys.argv[1:]], env=env).returncode)
    main()
