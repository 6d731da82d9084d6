"""An FTP server on loopback for Torvelle's tests and benchmarks.

Usage: ftpserver.py HOME USER PASSWORD
Listens on 127.0.0.1 on a port the system chooses, prints that port on a line of
its own once it listens, and serves HOME to USER until it is terminated.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    home, user, password = sys.argv[1:4]
    logging.basicConfig(level=logging.ERROR)
    logging.getLogger("pyftpdlib").setLevel(logging.ERROR)

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elradfmwMT")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.banner = "Torvelle test server ready."
    Handler.auth_failed_timeout = 0  # answer a wrong password at once

    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
