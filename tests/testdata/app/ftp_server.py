# A real FTP server for the run tests: serves ROOT to USER/PASSWORD on HOST
# (127.0.0.1) and PORT (0: a free port), and prints the port on its first line
# once listening.
# Usage: ftp_server.py ROOT USER PASSWORD [HOST PORT]
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, user, password = sys.argv[1:4]
host = sys.argv[4] if len(sys.argv) > 4 else "127.0.0.1"
port = int(sys.argv[5]) if len(sys.argv) > 5 else 0
logging.basicConfig(level=logging.ERROR)

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
handler = FTPHandler
handler.authorizer = authorizer
server = FTPServer((host, port), handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
