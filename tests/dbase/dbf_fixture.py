#!/usr/bin/python3
"""dBASE III fixtures written by an independent writer (Debian's python3-dbf).

    dbf_fixture.py DIR   writes into DIR:
      article.dbf/.dbt  every field type the import maps: character (code
                        page 437, a quote and a backslash), numeric with and
                        without decimals, date, logical, memo (one spanning
                        two blocks, one whose end mark straddles a block
                        border); a record of empty values; a deleted record
      blend.dbf/.dbt    plain ASCII rows with every field filled, for the
                        cross-check against dbf2mysql
"""
import datetime
import os
import sys
import warnings

warnings.simplefilter("ignore")
import dbf  # noqa: E402

FIELDS = ("PROD_NO C(10); NAME C(30); PRICE N(8,2); STOCK N(5,0); "
          "ADDED D; ACTIVE L; NOTES M")


def write(path, rows, deleted=()):
    table = dbf.Table(path, FIELDS, dbf_type="db3", codepage="cp437")
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(row)
    for index in deleted:
        dbf.delete(table[index])
    table.close()


def pad_memo(path):
    """Pads the memo file to whole 512-byte blocks, as dBASE itself writes
    them; dbf2mysql reads only whole blocks."""
    with open(path, "ab") as memo:
        memo.write(b"\0" * (-memo.tell() % 512))


def main(folder):
    write(os.path.join(folder, "article.dbf"), [
        ("A1", "O'Neil \u00e4 back\\slash", 12.5, 3, datetime.date(2002, 12, 31), True,
         "x" * 600 + "end"),
        ("A2", "", None, None, None, False, "y" * 511),
        ("A3", "gone", 1, 1, datetime.date(2020, 1, 1), True, "deleted"),
    ], deleted=(2,))
    write(os.path.join(folder, "blend.dbf"), [
        ("C1", "Green tea", 4.25, 17, datetime.date(2019, 5, 6), True, "loose leaf"),
        ("C2", "Black coffee", 7.5, 250, datetime.date(2021, 11, 30), False, "beans"),
    ])
    pad_memo(os.path.join(folder, "blend.dbt"))


if __name__ == "__main__":
    main(sys.argv[1])
