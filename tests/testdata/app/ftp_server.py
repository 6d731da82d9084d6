# A real FTP server for the run tests: serves ROOT to USER/PASSWORD on HOST
# (127.0.0.1) and PORT (0: a free port), and prints the port on its first line
# once listening. It ends when its standard input ends, so that it never
# outlives a test that dies.
# Usage: ftp_server.py ROOT USER PASSWORD [HOST PORT]
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

root, user, password = sys.argv[1:4]
host = sys.argv[4] if len(sys.argv) > 4 else "127.0.0.1"
port = int(sys.argv[5]) if len(sys.argv) > 5 else 0
logging.basicConfig(level=logging.ERROR)


def exit_at_end_of_input():
    sys.stdin.buffer.read()
    os._exit(0)


threading.Thread(target=exit_at_end_of_input, daemon=True).start()

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
handler = FTPHandler
handler.authorizer = authorizer
# One thread per connection: the single-loop server now and then leaves a
# connection unanswered.
server = ThreadedFTPServer((host, port), handler)
print(server.address[1], flush=True)
server.serve_forever(handle_exit=True)
