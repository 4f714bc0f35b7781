"""pyftpdlib for the exact-listings benchmark: serves ROOT to anonymous on 127.0.0.1 at a free port, prints
"PORT <n>" once it listens, and offers XSHA256 besides its MLSD, MLST and MFMT, so that a client's checksum
check has something to ask.
"""
import argparse
import hashlib
import logging
import sys
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, proto_cmds
from pyftpdlib.servers import FTPServer


class ChecksumHandler(FTPHandler):
    proto_cmds = dict(proto_cmds)
    proto_cmds["XSHA256"] = dict(perm="r", auth=True, arg=True,
                                 help="Syntax: XSHA256 <SP> file-name (SHA-256 of the file).")

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._extra_feats.append("XSHA256")

    def ftp_XSHA256(self, path):
        digest = hashlib.sha256()
        try:
            with open(path, "rb") as source:
                for block in iter(lambda: source.read(1 << 20), b""):
                    digest.update(block)
        except OSError as err:
            self.respond("550 %s." % err.strerror)
            return
        self.respond("250 %s" % digest.hexdigest())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    warnings.simplefilter("ignore")
    logging.basicConfig(stream=sys.stderr, level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(args.root, perm="elradfmwMT")
    ChecksumHandler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), ChecksumHandler)
    print("PORT", server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
