#!/usr/bin/env python3
"""Load generator of the cluster test.

Plays visitors, several at a time; every request of a visitor goes to a web
node picked at random. A visitor browses, counts hits, adds articles to its
basket and changes rows of it, registers once, and at its end logs in on a
new visit; some try a login with a wrong password. Registered visitors
choose a delivery and payment and place an order. What the visitors were
answered is kept, and afterwards compared with the tables (read on one
database node): no basket row lost or doubled, every registration once, the
hit count and the failed logins exact, every order answered as placed
stored once with the lines of the basket it was placed from, none else. A request answered with anything but
its own page is an error: with --errors-allowed it only makes what it asked
for uncertain (either outcome is accepted), otherwise it fails the run.
Exit status 0 when every check holds. The run is bounded by the number of
visitors and steps and by --time-limit.
"""
import argparse
import os
import random
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

PASSWORD = "Cluster-pw1"
WRONG_LOGINS = 6  # per run; the engine locks a remote address after 20


class Run:
    """What all visitors of a run were answered, and the figures."""

    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.steps = 0
        self.requests = 0
        self.errors = 0
        self.hits = []  # counts answered
        self.hits_unsure = 0
        self.failed_logins = 0
        self.failed_logins_unsure = 0
        self.problems = []
        self.deadline = time.monotonic() + args.time_limit

    def count(self, kind, value=None):
        with self.lock:
            if kind == "request":
                self.requests += 1
            elif kind == "error":
                self.errors += 1
            elif kind == "hit":
                self.hits.append(value)
            elif kind == "hit?":
                self.hits_unsure += 1
            elif kind == "badlogin":
                self.failed_logins += 1
            elif kind == "badlogin?":
                self.failed_logins_unsure += 1
            elif kind == "step":
                self.steps += 1
                if self.args.progress:
                    with open(self.args.progress + ".new", "w") as f:
                        f.write(str(self.steps))
                    os.replace(self.args.progress + ".new", self.args.progress)

    def problem(self, text):
        with self.lock:
            self.problems.append(text)


class Visitor:
    def __init__(self, run, index, products):
        self.run = run
        self.args = run.args
        self.rng = random.Random(f"{self.args.prefix}{index}")
        self.name = f"{self.args.prefix}v{index}"
        self.id = self.name
        self.index = index
        self.products = products
        self.user = 0
        self.registered = None  # None: not tried, True/False: answered, "?": unknown
        self.basket = {}  # article -> amount answered as done
        self.unsure = set()  # articles whose amount is not known
        self.stopped = False
        self.history = []  # (article, what was asked and answered), for the report
        self.orders = {}  # order number -> basket it was placed from (None: not known)
        self.orders_unsure = 0

    # A page of the shop: the text of the template, or None when the answer
    # was not the template asked for (an error page, a failed connection).
    def ask(self, query, body=None, expect=("ok|", "fail|"), visit=None):
        url = self.rng.choice(self.args.urls)
        query = f"ID={visit or self.id}&{query}"
        data = urllib.parse.urlencode(body).encode() if body is not None else None
        self.run.count("request")
        try:
            with urllib.request.urlopen(f"{url}?{query}", data, timeout=30) as answer:
                text = answer.read().decode("utf-8", "replace")
        except urllib.error.HTTPError as error:  # the engine's error page, for one
            text = f"HTTP {error.code}: " + error.read().decode("utf-8", "replace")
        except Exception as error:  # a refused or broken connection is an answer too
            text = str(error)
        text = text.strip()
        if not text.startswith(expect):
            self.run.count("error")
            if not self.args.errors_allowed:
                self.run.problem(f"{self.name}: {query} answered {text[:200]!r}")
            return None
        return text

    def act(self, query, body=None, visit=None):
        return self.ask(query + "&Response=ok.htm&FAILRESPONSE=fail.htm", body, visit=visit)

    def browse(self):
        text = self.ask("Action=link&SELECT=product&Response=products.htm", expect=("products|",))
        if text is not None and not text[len("products|"):]:
            self.run.problem(f"{self.name}: empty product list")

    def hit(self):
        text = self.ask("Action=link&Response=hits.htm", expect=("hits|",))
        # A count of 0 is the engine's answer when it gave the hit up.
        if text is None or int(text[len("hits|"):]) == 0:
            self.run.count("hit?")
        else:
            self.run.count("hit", int(text[len("hits|"):]))

    def add(self):
        article = self.rng.choice(self.products)
        text = self.act(f"Action=addbasket&prod_no={article}")
        self.history.append((article, f"add: {text}"))
        if text is not None and text.startswith("ok|"):
            self.basket[article] = self.basket.get(article, 0) + 1
        else:
            self.unsure.add(article)
            if text is not None:
                self.run.problem(f"{self.name}: adding {article} refused: {text}")

    # The basket as listed (article -> (row, amount)); what this visitor was
    # answered as done must be in it.
    def listed(self):
        text = self.ask("Action=link&SELECT=mybasket&Response=basket.htm", expect=("basket|",))
        if text is None:
            return None
        rows = {}
        for entry in filter(None, text[len("basket|"):].split(";")):
            row, article, amount = entry.split(":")
            if article in rows:
                self.run.problem(f"{self.name}: two rows of {article} listed")
            rows[article] = (row, int(amount))
        for article in set(self.products) - self.unsure:
            shown = rows.get(article, (0, 0))[1]
            if shown != self.basket.get(article, 0):
                self.run.problem(
                    f"{self.name}: basket lists {article} x{shown}, "
                    f"expected x{self.basket.get(article, 0)}")
        return rows

    def edit(self):
        rows = self.listed()
        if not rows:
            return
        article = self.rng.choice(sorted(rows))
        amount = self.rng.choice([0, 1, 2, 3, 5])
        text = self.act(f"Action=editbasket&recno={rows[article][0]}&amount={amount}")
        self.history.append((article, f"set {amount}: {text}"))
        if text is not None and text.startswith("ok|"):
            self.basket[article] = amount
            if amount == 0:
                del self.basket[article]
            self.unsure.discard(article)
        else:
            self.unsure.add(article)
            if text is not None:
                self.run.problem(f"{self.name}: changing {article} refused: {text}")

    def register(self):
        body = {"email": f"{self.name}@cluster.test", "password": PASSWORD, "pwreply": PASSWORD,
                "first": "Cluster", "last": self.name, "street": "Loop 1", "city": "Localhost",
                "zip": "12345"}
        text = self.act("Action=register", body)
        self.history.append(("*", f"register: {text}"))
        # Without a message the failure lay in the database, perhaps after
        # the account was made.
        if text == "fail|" and self.args.errors_allowed:
            text = None
        if text is None:
            self.registered = "?"
            self.stopped = True  # which visit the basket now belongs to is unknown
        elif text.startswith("ok|"):
            _, self.id, user = text.split("|")
            self.user = int(user)
            self.registered = True
        else:
            self.registered = False
            self.run.problem(f"{self.name}: registration refused: {text}")

    def wrong_login(self):
        body = {"email": f"{self.name}-nobody@cluster.test", "password": "wrong"}
        text = self.act("Action=login", body, visit=self.name + "x")
        if text is None:
            self.run.count("badlogin?")
        elif text.startswith("fail|"):
            self.run.count("badlogin")
        else:
            self.run.problem(f"{self.name}: wrong password accepted")

    def login(self):
        body = {"email": f"{self.name}@cluster.test", "password": PASSWORD}
        text = self.act("Action=login", body, visit=self.name + "y")
        self.history.append(("*", f"login: {text}"))
        if text is None:
            self.stopped = True
        elif not text.startswith("ok|") or int(text.split("|")[2]) != self.user:
            self.run.problem(f"{self.name}: login answered {text}")
        else:
            self.id = text.split("|")[1]

    # Delivery and payment pairs the demo offers in the shop's country.
    def choose(self):
        delivery, payment = self.rng.choice([(1, 1), (3, 2), (2, 3)])
        text = self.act(f"Action=editorder&delivery={delivery}&payment={payment}")
        if text is not None and not text.startswith("ok|"):
            self.run.problem(f"{self.name}: delivery {delivery}, payment {payment} refused: {text}")

    def order(self):
        placed_from = None if self.unsure else dict(self.basket)
        text = self.ask("Action=sendorder&Response=order.htm&FAILRESPONSE=fail.htm",
                        expect=("order|", "fail|"))
        self.history.append(("*", f"order: {text}"))
        if text is None:
            self.orders_unsure += 1
            self.unsure.update(self.products)  # the basket may be empty now, or not
        elif text.startswith("order|"):
            self.orders[int(text[len("order|"):])] = placed_from
            self.basket = {}
        elif self.basket and not self.args.errors_allowed:
            self.run.problem(f"{self.name}: order refused: {text}")

    def play(self):
        steps = self.args.steps
        for step in range(steps):
            if self.stopped or time.monotonic() > self.run.deadline:
                break
            if step == steps // 3:
                self.register()
            elif step == steps // 2 and self.index < WRONG_LOGINS:
                self.wrong_login()
            elif step == steps - 1 and self.registered is True:
                self.login()
            elif step == 2 * steps // 3 and self.registered is True:
                self.choose()
            elif step == 2 * steps // 3 + 1 and self.registered is True:
                self.order()
            else:
                self.rng.choices([self.browse, self.hit, self.add, self.edit],
                                 [15, 25, 40, 20])[0]()
            self.run.count("step")


def sql(args, statement):
    out = subprocess.run(["mariadb", "--no-defaults", f"--socket={args.db_socket}", "-uroot",
                          "-N", "-B", args.db, "-e", "SET SESSION wsrep_sync_wait = 15; " +
                          statement], check=True, capture_output=True, text=True).stdout
    return [line.split("\t") for line in out.splitlines()]


def value(args, statement):
    rows = sql(args, statement)
    return int(rows[0][0]) if rows and rows[0][0] != "NULL" else 0


def check_orders(run, v):
    args = run.args
    stored = {int(row[0]) for row in sql(args, f"SELECT ORDERID FROM orderid WHERE USER = {v.user}")}
    missing = set(v.orders) - stored
    if missing or len(stored - set(v.orders)) > v.orders_unsure:
        run.problem(f"{v.name}: orders {sorted(stored)} stored, {sorted(v.orders)} answered "
                    f"(+{v.orders_unsure} unsure)")
    for number, basket in v.orders.items():
        lines = sql(args, f"SELECT ENTRYTYPE, PROD_NO, AMOUNT FROM orditems WHERE ORDERID = {number}")
        articles = {}
        for entrytype, article, amount in lines:
            if entrytype == "PRODUCT":
                articles[article] = articles.get(article, 0) + int(amount)
        kinds = sorted(entrytype for entrytype, _, _ in lines if entrytype != "PRODUCT")
        if basket is not None and articles != basket:
            run.problem(f"{v.name}: order {number} holds {articles}, placed from {basket}")
        if kinds != ["DELIVERY", "PAYMENT"]:
            run.problem(f"{v.name}: order {number} has the order lines {kinds}")


def check(run, visitors, hits_before, failed_before):
    args = run.args
    hits = value(args, "SELECT hits FROM counter WHERE html = 'hits.htm'") - hits_before
    if len(set(run.hits)) != len(run.hits):
        run.problem("two hits were answered with the same count")
    if not len(run.hits) <= hits <= len(run.hits) + run.hits_unsure:
        run.problem(f"{hits} hits counted, {len(run.hits)} answered (+{run.hits_unsure} unsure)")
    failed = value(args, "SELECT COUNT(*) FROM loginfail WHERE USER = 0") - failed_before
    if not run.failed_logins <= failed <= run.failed_logins + run.failed_logins_unsure:
        run.problem(f"{failed} failed logins counted, {run.failed_logins} answered "
                    f"(+{run.failed_logins_unsure} unsure)")
    for v in visitors:
        users = sql(args, f"SELECT USER FROM user WHERE EMAIL = '{v.name}@cluster.test'")
        if v.registered is True and users != [[str(v.user)]]:
            run.problem(f"{v.name}: registered as {v.user}, the table has {users}")
        if v.registered in (None, False) and users:
            run.problem(f"{v.name}: not registered, the table has {users}")
        if v.registered is True:
            check_orders(run, v)
        if v.stopped:
            continue
        owner = f"USER = {v.user}" if v.registered is True else f"TRACKING = '{v.id}'"
        rows = sql(args, f"SELECT PROD_NO, AMOUNT FROM basket WHERE {owner} "
                         "AND ENTRYTYPE = 'PRODUCT'")
        stored = {}
        for article, amount in rows:
            if article in stored:
                run.problem(f"{v.name}: two rows of {article}")
            stored[article] = int(amount)
        for article in set(v.products) - v.unsure:
            if stored.get(article, 0) != v.basket.get(article, 0):
                done = "; ".join(what for a, what in v.history if a in (article, "*"))
                run.problem(f"{v.name}: {article} x{stored.get(article, 0)} stored, "
                            f"x{v.basket.get(article, 0)} answered ({done})")
    return hits, failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("urls", nargs="+", help="the program's URL on each web node")
    parser.add_argument("--visitors", type=int, default=24)
    parser.add_argument("--steps", type=int, default=24, help="requests of a visitor")
    parser.add_argument("--threads", type=int, default=6, help="visitors at the same time")
    parser.add_argument("--time-limit", type=float, default=120, help="seconds")
    parser.add_argument("--prefix", default="v", help="of the visitors' names")
    parser.add_argument("--progress", help="file that holds the count of steps done")
    parser.add_argument("--errors-allowed", action="store_true")
    parser.add_argument("--db-socket", required=True)
    parser.add_argument("--db", required=True)
    args = parser.parse_args()
    run = Run(args)
    hits_before = value(args, "SELECT hits FROM counter WHERE html = 'hits.htm'")
    failed_before = value(args, "SELECT COUNT(*) FROM loginfail WHERE USER = 0")
    products = [row[0] for row in sql(args, "SELECT PROD_NO FROM product ORDER BY RECNO LIMIT 6")]
    visitors = [Visitor(run, i, products) for i in range(args.visitors)]
    queue = list(reversed(visitors))

    def worker():
        while True:
            with run.lock:
                if not queue:
                    return
                visitor = queue.pop()
            visitor.play()

    started = time.monotonic()
    threads = [threading.Thread(target=worker) for _ in range(args.threads)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    seconds = time.monotonic() - started
    if time.monotonic() > run.deadline:
        run.problem(f"time limit of {args.time_limit} s reached")
    hits, failed = check(run, visitors, hits_before, failed_before)
    unsure = sum(len(v.unsure) for v in visitors)
    print(f"{run.requests} requests in {seconds:.1f} s ({run.requests / seconds:.1f}/s), "
          f"{run.errors} answered with an error; {hits} hits ({run.hits_unsure} unsure), "
          f"{failed} failed logins, "
          f"{sum(v.registered is True for v in visitors)} registrations, "
          f"{sum(len(v.basket) for v in visitors)} basket rows answered, {unsure} unsure, "
          f"{sum(len(v.orders) for v in visitors)} orders "
          f"({sum(v.orders_unsure for v in visitors)} unsure)")
    for text in run.problems:
        print("problem:", text)
    return 1 if run.problems else 0


if __name__ == "__main__":
    sys.exit(main())
