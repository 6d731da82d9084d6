"""An FTP server for Torvelle's tests and benchmarks.

Usage: ftpserver.py ROOT USER PASSWORD [--address HOST] [--port PORT]
                    [--exit-with-stdin] [--refuse-port]
                    [--passive-port PORT --announced-passive-port ANNOUNCED]
Listens on HOST (127.0.0.1 by default) at PORT (0, the default: a port the system
chooses), prints that port on a line of its own once it listens, and serves ROOT to
USER until it is terminated, or, with --exit-with-stdin, until its standard input
ends (so that it never outlives a test that dies). With --refuse-port it refuses
active mode as a server does that sees the client's connection come from another
address than the one in PORT (a client behind a router): "500 Illegal PORT command.".
With --passive-port it takes passive data connections at PORT alone and names
ANNOUNCED in its EPSV and PASV replies, as a server behind a router that forwards
ANNOUNCED to PORT: a relay of the test's own listens there (tcp-relay.py).
"""
import argparse
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--exit-with-stdin", action="store_true")
    parser.add_argument("--refuse-port", action="store_true")
    parser.add_argument("--passive-port", type=int)
    parser.add_argument("--announced-passive-port", type=int)
    options = parser.parse_args()
    if options.exit_with_stdin:
        def exit_at_end_of_input():
            sys.stdin.buffer.read()
            os._exit(0)
        threading.Thread(target=exit_at_end_of_input, daemon=True).start()
    logging.basicConfig(level=logging.ERROR)
    logging.getLogger("pyftpdlib").setLevel(logging.ERROR)
    # pyftpdlib comes back to the process's current folder after each change of
    # folder: it must outlive the server, and the served folder does.
    os.chdir(options.root)

    authorizer = DummyAuthorizer()
    authorizer.add_user(options.user, options.password, options.root, perm="elradfmwMT")

    class Handler(FTPHandler):
        if options.refuse_port:
            def ftp_PORT(self, line):
                self.respond("500 Illegal PORT command.")

            def ftp_EPRT(self, line):
                self.respond("500 Illegal EPRT command.")

        if options.passive_port:
            passive_ports = [options.passive_port]

            def respond(self, resp, logfun=logging.debug):
                port, announced = options.passive_port, options.announced_passive_port
                if resp.startswith("229 "):
                    resp = resp.replace("(|||%d|)" % port, "(|||%d|)" % announced)
                elif resp.startswith("227 "):
                    resp = resp.replace(",%d,%d)" % (port // 256, port % 256),
                                        ",%d,%d)" % (announced // 256, announced % 256))
                super().respond(resp, logfun)

    Handler.authorizer = authorizer
    Handler.banner = "Torvelle test server ready."
    Handler.auth_failed_timeout = 0  # answer a wrong password at once

    # One thread per connection: the single-loop FTPServer now and then leaves a
    # connection unanswered (about one upload in a thousand, whatever the client).
    server = ThreadedFTPServer((options.address, options.port), Handler)
    print(server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
