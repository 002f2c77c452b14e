"""A loopback SMTP server for the mail tests and the demo shop.

Usage: smtp_sink.py DIRECTORY

Listens on 127.0.0.1 and a free port, writes the port to DIRECTORY/port once
it accepts connections, and stores every message it receives as
DIRECTORY/mailN.env (sender and recipients, one per line), mailN.eml (the
message as received) and, for each MIME leaf part K, mailN.partK (the decoded
content) with mailN.parts listing "K<TAB>content type<TAB>file name" lines.
Files appear complete: mailN.done is written last. Runs until SIGTERM.
"""
import email
import os
import signal
import socket
import sys
import threading

from aiosmtpd.controller import Controller


def write_file(path, data):
    with open(path + ".tmp", "wb") as handle:
        handle.write(data)
    os.replace(path + ".tmp", path)


class Sink:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.directory, "mail%d" % self.count)
        lines = [envelope.mail_from] + list(envelope.rcpt_tos)
        write_file(base + ".env", ("\n".join(lines) + "\n").encode())
        write_file(base + ".eml", envelope.original_content)
        message = email.message_from_bytes(envelope.original_content)
        listing = []
        leaves = [part for part in message.walk() if not part.is_multipart()]
        for number, part in enumerate(leaves, start=1):
            write_file("%s.part%d" % (base, number), part.get_payload(decode=True) or b"")
            listing.append("%d\t%s\t%s" % (number, part.get_content_type(),
                                           part.get_filename() or ""))
        write_file(base + ".parts", ("\n".join(listing) + "\n").encode())
        write_file(base + ".done", b"")
        return "250 Message accepted for delivery"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def main():
    directory = sys.argv[1]
    port = free_port()
    controller = Controller(Sink(directory), hostname="127.0.0.1", port=port)
    controller.start()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    write_file(os.path.join(directory, "port"), str(port).encode())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
