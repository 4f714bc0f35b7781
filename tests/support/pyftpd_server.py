"""FTP server for the tests: serves ROOT on ADDRESS (127.0.0.1 unless told) at a free port and prints
"PORT <n>" once it listens.

Users: anonymous (any password) and alice/secret, both with full rights in ROOT. With --certfile the server
offers explicit TLS (AUTH TLS, PBSZ, PROT); with --tls-required as well, it refuses logins and data
connections in clear; with --implicit-tls, every connection speaks TLS from its first byte (the greeting
comes over it), as on port 990.
"""
import argparse
import logging
import sys
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

FULL_RIGHTS = "elradfmwMT"


def handler_class(args):
    if not args.certfile:
        return FTPHandler
    # Needs pyOpenSSL (Debian python3-openssl), so only imported when TLS is asked for.
    from pyftpdlib.handlers import TLS_FTPHandler

    class Handler(TLS_FTPHandler):
        certfile = args.certfile
        keyfile = args.keyfile
        tls_control_required = args.tls_required or args.implicit_tls
        tls_data_required = args.tls_required or args.implicit_tls

        def handle(self):
            # The listener's connections are TLS before anything is said: the greeting waits for the
            # handshake.
            if args.implicit_tls:
                self.secure_connection(self.ssl_context)
            super().handle()

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--banner", required=True)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--certfile")
    parser.add_argument("--keyfile")
    parser.add_argument("--tls-required", action="store_true")
    parser.add_argument("--implicit-tls", action="store_true")
    args = parser.parse_args()

    # Write rights for anonymous are what the tests want; the warning about them is noise.
    warnings.simplefilter("ignore")
    logging.basicConfig(stream=sys.stderr, level=logging.WARNING)

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(args.root, perm=FULL_RIGHTS)
    authorizer.add_user("alice", "secret", args.root, perm=FULL_RIGHTS)

    handler = handler_class(args)
    handler.authorizer = authorizer
    handler.banner = args.banner
    # A wrong password is answered at once, so tests of it do not wait.
    handler.auth_failed_timeout = 0
    # Names are bytes, as on vsftpd: what is not UTF-8 passes through unchanged instead of becoming "?".
    handler.unicode_errors = "surrogateescape"

    # Passive listeners bind to the address the control connection reached, on ports the system picks.
    server = FTPServer((args.address, 0), handler)
    print("PORT", server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
