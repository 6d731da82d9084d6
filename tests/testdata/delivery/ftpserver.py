"""An FTP server on loopback for Torvelle's tests and benchmarks.

Usage: ftpserver.py HOME USER PASSWORD [--exit-with-stdin] [--refuse-port]
                    [--tls CERTIFICATE KEY]
Listens on 127.0.0.1 on a port the system chooses, prints that port on a line of
its own once it listens, and serves HOME to USER until it is terminated, or, with
--exit-with-stdin, until its standard input ends (so that it never outlives a test
that dies). With --refuse-port it refuses active mode as a server behind which the
client's address is a private one does ("500 Illegal PORT command."). With --tls it
requires explicit TLS for the login and for the data connections.
"""
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer


def main():
    home, user, password = sys.argv[1:4]
    options = sys.argv[4:]
    if "--exit-with-stdin" in options:
        def exit_at_end_of_input():
            sys.stdin.buffer.read()
            os._exit(0)
        threading.Thread(target=exit_at_end_of_input, daemon=True).start()
    logging.basicConfig(level=logging.ERROR)
    logging.getLogger("pyftpdlib").setLevel(logging.ERROR)

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elradfmwMT")

    base = FTPHandler
    if "--tls" in options:
        from pyftpdlib.handlers import TLS_FTPHandler
        base = TLS_FTPHandler
        at = options.index("--tls")
        base.certfile, base.keyfile = options[at + 1], options[at + 2]
        base.tls_control_required = True
        base.tls_data_required = True

    class Handler(base):
        if "--refuse-port" in options:
            def ftp_PORT(self, line):
                self.respond("500 Illegal PORT command.")

            def ftp_EPRT(self, line):
                self.respond("500 Illegal EPRT command.")

    Handler.authorizer = authorizer
    Handler.banner = "Torvelle test server ready."
    Handler.auth_failed_timeout = 0  # answer a wrong password at once

    # One thread per connection: the single-loop FTPServer now and then leaves a
    # connection unanswered (about one upload in a thousand, whatever the client).
    server = ThreadedFTPServer(("127.0.0.1", 0), Handler)
    print(server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
