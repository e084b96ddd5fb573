"""A local SMTP server for the mail tests (Debian's aiosmtpd).

Every message received is parsed with Python's own mail parser and written
to DIR/N.json with the envelope, the decoded headers and the decoded body,
so that the tests check the message as a mail client reads it. Every QUIT
received leaves an empty file DIR/quit-N (the client closed its session).

    /usr/bin/python3 smtp_sink.py --port P --dir DIR [--tls CERT KEY]

Prints "listo" once it accepts connections; stops on SIGTERM.
"""
import argparse
import email
import email.header
import email.policy
import json
import os
import signal
import ssl
import threading

from aiosmtpd.controller import Controller


class Saver:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.quits = 0
        self.lock = threading.Lock()

    async def handle_QUIT(self, server, session, envelope):
        with self.lock:
            self.quits += 1
            name = os.path.join(self.folder, "quit-%d" % self.quits)
        open(name, "w").close()
        return "221 Bye"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        body = msg.get_body(preferencelist=("html",))
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "from": str(msg["From"]),
            "to": str(msg["To"]),
            "subject": str(msg["Subject"]),
            "raw_subject": raw.decode("ascii", "replace").split("\r\nSubject: ", 1)[1].split("\r\nMessage-ID", 1)[0],
            "content_type": msg.get_content_type(),
            "charset": msg.get_content_charset(),
            "html": body.get_content() if body is not None else "",
            "header_names": [k for k in msg.keys()],
        }
        with self.lock:
            self.count += 1
            name = os.path.join(self.folder, "%d.json" % self.count)
        with open(name + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        os.rename(name + ".tmp", name)
        return "250 OK"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    context = None
    if args.tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.tls[0], args.tls[1])
    controller = Controller(Saver(args.dir), hostname="127.0.0.1", port=args.port, ssl_context=context)
    controller.start()
    print("listo", flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
