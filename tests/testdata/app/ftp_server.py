# A real FTP server for the run tests: serves ROOT to USER/PASSWORD on HOST
# (127.0.0.1) and PORT (0: a free port), and prints the port on its first line
# once listening. It ends when its standard input ends, so that it never
# outlives a test that dies. With --refuse-port it refuses active mode as a
# server does that sees the client's connection come from another address than
# the one in PORT (a client behind a router): "500 Illegal PORT command.".
# Usage: ftp_server.py ROOT USER PASSWORD [HOST PORT] [--refuse-port]
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

refuse_port = "--refuse-port" in sys.argv[1:]
arguments = [argument for argument in sys.argv[1:] if argument != "--refuse-port"]
root, user, password = arguments[0:3]
host = arguments[3] if len(arguments) > 3 else "127.0.0.1"
port = int(arguments[4]) if len(arguments) > 4 else 0
logging.basicConfig(level=logging.ERROR)


def exit_at_end_of_input():
    sys.stdin.buffer.read()
    os._exit(0)


threading.Thread(target=exit_at_end_of_input, daemon=True).start()

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")


class Handler(FTPHandler):
    if refuse_port:
        def ftp_PORT(self, line):
            self.respond("500 Illegal PORT command.")

        def ftp_EPRT(self, line):
            self.respond("500 Illegal EPRT command.")


Handler.authorizer = authorizer
# One thread per connection: the single-loop server now and then leaves a
# connection unanswered.
server = ThreadedFTPServer((host, port), Handler)
print(server.address[1], flush=True)
server.serve_forever(handle_exit=True)
