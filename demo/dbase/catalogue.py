#!/usr/bin/python3
"""Writes the demo's catalogue as a dBASE III table with a memo file.

    catalogue.py OUT.dbf < rows.tsv

The rows come as tab-separated text with a header line (as the mariadb
client prints a query in batch mode): PROD_NO, CAT_ID, CAPTION, DETAILS,
PRICE_RECM, OFFER, UNIT. The descriptions go into the memo file OUT.dbt.
"""
import sys
import warnings

warnings.simplefilter("ignore")
import dbf  # noqa: E402

FIELDS = ("PROD_NO C(25); CAT_ID C(20); CAPTION C(80); DETAILS M; "
          "PRICE_RECM N(10,2); OFFER N(1,0); UNIT C(20)")


def main(path):
    lines = sys.stdin.read().splitlines()
    table = dbf.Table(path, FIELDS, dbf_type="db3", codepage="cp437")
    table.open(dbf.READ_WRITE)
    for line in lines[1:]:
        number, category, caption, description, price, offer, unit = line.split("\t")
        table.append((number, category, caption, description, float(price), int(offer), unit))
    table.close()
    # dBASE itself writes the memo file in whole blocks.
    with open(path[:-3] + "dbt", "ab") as memo:
        memo.write(b"\0" * (-memo.tell() % 512))
    print("%d articles written to %s" % (len(lines) - 1, path))


if __name__ == "__main__":
    main(sys.argv[1])
