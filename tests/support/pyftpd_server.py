"""FTP server for the tests: serves ROOT on 127.0.0.1 at a free port and prints "PORT <n>" once it listens.

Users: anonymous (any password) and alice/secret, both with full rights in ROOT.
"""
import argparse
import logging
import sys
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

FULL_RIGHTS = "elradfmwMT"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--banner", required=True)
    args = parser.parse_args()

    # Write rights for anonymous are what the tests want; the warning about them is noise.
    warnings.simplefilter("ignore")
    logging.basicConfig(stream=sys.stderr, level=logging.WARNING)

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(args.root, perm=FULL_RIGHTS)
    authorizer.add_user("alice", "secret", args.root, perm=FULL_RIGHTS)

    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = args.banner
    # A wrong password is answered at once, so tests of it do not wait.
    handler.auth_failed_timeout = 0

    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT", server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
