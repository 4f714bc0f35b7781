"""The demo FTP server of tools/run.sh: pyftpdlib on 127.0.0.1 at a free port, serving a sample tree.

Makes the sample tree under ROOT when it is not there yet (a few text files, a nested folder and one file
of a few MiB), files an entry for the server in the server list LIST (replacing an older demo entry, whose
port is out of date), prints "PORT <n>" and serves until it is stopped. Anonymous login, with write access
to the tree.
"""
import argparse
import logging
import os
import random
import sys
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

ENTRY_NAME = "Demo server (this computer)"
FULL_RIGHTS = "elradfmwMT"
SAMPLE_MIB = 4


def make_sample_tree(root):
    if os.path.isdir(root):
        return
    os.makedirs(os.path.join(root, "notes", "archive"))
    os.makedirs(os.path.join(root, "upload here"))
    texts = {
        "readme.txt": "This is the demo server of FTP - Orchard.\r\n"
                      "Drag files between the panes; everything here may be changed.\r\n",
        "notes/todo.txt": "1. Connect\r\n2. Browse\r\n3. Transfer\r\n",
        "notes/archive/2023.txt": "Nothing happened.\r\n",
        "notes/archive/2024.txt": "Still nothing.\r\n",
    }
    for name, text in texts.items():
        with open(os.path.join(root, name), "w", newline="") as out:
            out.write(text)
    generator = random.Random(4010)
    with open(os.path.join(root, "sample-%dMiB.bin" % SAMPLE_MIB), "wb") as out:
        for _ in range(SAMPLE_MIB):
            out.write(generator.randbytes(1 << 20))


def demo_line(port):
    return ("Name=%s;Server=127.0.0.1;Port=%d;User=anonymous;Description=Started by tools/run.sh;"
            "Anonymous=1;SavePassword=0;EMail=demo@example.com;Listing=1;KeepTimes=1;Connections=2;" % (ENTRY_NAME, port))


def file_entry(list_path, port):
    lines = []
    if os.path.exists(list_path):
        with open(list_path, "rb") as existing:
            lines = existing.read().decode("utf-8", "surrogateescape").splitlines()
    lines = [line for line in lines if not line.startswith("Name=%s;" % ENTRY_NAME)]
    lines.append(demo_line(port))
    os.makedirs(os.path.dirname(os.path.abspath(list_path)), exist_ok=True)
    temporary = list_path + ".demo"
    with open(temporary, "wb") as out:
        out.write("".join(line + "\r\n" for line in lines).encode("utf-8", "surrogateescape"))
    os.replace(temporary, list_path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--list", required=True, help="the server list file the program reads")
    args = parser.parse_args()

    warnings.simplefilter("ignore")  # write rights for anonymous are the point here
    logging.basicConfig(stream=sys.stderr, level=logging.WARNING)
    make_sample_tree(args.root)

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(args.root, perm=FULL_RIGHTS)
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "FTP - Orchard demo server ready"
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    file_entry(args.list, port)
    print("PORT", port, flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
