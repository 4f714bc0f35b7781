#!/usr/bin/python3
"""Captures what OpenSSH's sftp-server answers to the requests our engine sends, as the seeds of
fuzz_sftp_wire: each seed is the byte stream one session's replies make, packets one after another. One
more seed frames the public keys ssh-keygen makes (the blobs a key exchange hands over) as packets, for the
reading of a host key's size.

    fuzz/seeds/sftp_replies.py fuzz/corpus/fuzz_sftp_wire

The server runs as a child on a scratch tree (no SSH, no network): the requests go to its standard input,
the replies come from its standard output."""
import base64
import os
import struct
import subprocess
import sys
import tempfile

SERVER = "/usr/lib/openssh/sftp-server"
INIT, OPEN, CLOSE, READ, WRITE, LSTAT, FSTAT = 1, 3, 4, 5, 6, 7, 8
OPENDIR, READDIR, REMOVE, MKDIR, RMDIR, REALPATH, STAT, RENAME, READLINK = 11, 12, 13, 14, 15, 16, 17, 18, 19
EXTENDED = 200
READ_FLAG, WRITE_FLAG, CREATE, TRUNCATE = 0x01, 0x02, 0x08, 0x10


def string(data):
    data = data if isinstance(data, bytes) else data.encode()
    return struct.pack(">I", len(data)) + data


class Session:
    def __init__(self, root):
        self.server = subprocess.Popen([SERVER, "-d", root], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.replies = b""
        self.next_id = 1

    def packet(self, type_, body):
        data = bytes([type_]) + body
        self.server.stdin.write(struct.pack(">I", len(data)) + data)
        self.server.stdin.flush()
        length = self.server.stdout.read(4)
        reply = self.server.stdout.read(struct.unpack(">I", length)[0])
        self.replies += length + reply
        return reply

    def init(self):
        return self.packet(INIT, struct.pack(">I", 3))

    def request(self, type_, body=b""):
        id_ = self.next_id
        self.next_id += 1
        return self.packet(type_, struct.pack(">I", id_) + body)

    def handle(self, type_, body):
        reply = self.request(type_, body)
        assert reply[0] == 102, reply
        return reply[9:9 + struct.unpack(">I", reply[5:9])[0]]

    def close(self):
        self.server.stdin.close()
        self.server.wait()
        return self.replies


def make_tree(root):
    os.makedirs(os.path.join(root, "pub/sub"))
    with open(os.path.join(root, "pub/readme.txt"), "wb") as f:
        f.write(b"Welcome.\n" * 40)
    with open(os.path.join(root, "pub/data.bin"), "wb") as f:
        f.write(bytes(range(256)) * 20)
    for name in [b"with space", "caf\u00e9 \u00fcber".encode(), b"latin1-\xe9t\xe9", b"line\nbreak", b"-dash"]:
        with open(os.path.join(root.encode(), b"pub/" + name), "wb") as f:
            f.write(name)
    os.symlink("readme.txt", os.path.join(root, "pub/link"))
    os.symlink("missing", os.path.join(root, "pub/dangling"))
    os.utime(os.path.join(root, "pub/readme.txt"), (1_000_000_000, 1_700_000_000))


def login(root):
    s = Session(root)
    s.init()
    s.request(REALPATH, string("."))
    s.request(REALPATH, string("pub"))
    s.request(STAT, string(root + "/pub"))
    return s.close()


def listing(root):
    s = Session(root)
    s.init()
    s.request(REALPATH, string("."))
    handle = s.handle(OPENDIR, string(root + "/pub"))
    while s.request(READDIR, string(handle))[0] == 104:
        pass
    s.request(CLOSE, string(handle))
    for link in ("link", "dangling"):
        s.request(READLINK, string(root + "/pub/" + link))
        s.request(STAT, string(root + "/pub/" + link))
    return s.close()


def download(root):
    s = Session(root)
    s.init()
    s.request(REALPATH, string("."))
    handle = s.handle(OPEN, string(root + "/pub/data.bin") + struct.pack(">II", READ_FLAG, 0))
    s.request(FSTAT, string(handle))
    for offset in (0, 5120):
        s.request(READ, string(handle) + struct.pack(">QI", offset, 32768))
    s.request(CLOSE, string(handle))
    return s.close()


def resumed_download(root):
    s = Session(root)
    s.init()
    s.request(REALPATH, string("."))
    handle = s.handle(OPEN, string(root + "/pub/readme.txt") + struct.pack(">II", READ_FLAG, 0))
    s.request(FSTAT, string(handle))
    s.request(READ, string(handle) + struct.pack(">QI", 100, 60))
    s.request(READ, string(handle) + struct.pack(">QI", 160, 32768))
    s.request(READ, string(handle) + struct.pack(">QI", 360, 32768))
    s.request(CLOSE, string(handle))
    return s.close()


def upload(root):
    s = Session(root)
    s.init()
    s.request(REALPATH, string("."))
    target = root + "/pub/upload.bin"
    s.request(STAT, string(target))
    handle = s.handle(OPEN, string(target) + struct.pack(">II", WRITE_FLAG | CREATE | TRUNCATE, 0))
    s.request(WRITE, string(handle) + struct.pack(">Q", 0) + string(b"x" * 1000))
    s.request(EXTENDED, string("statvfs@openssh.com") + string(root))
    s.request(CLOSE, string(handle))
    s.request(STAT, string(target))
    return s.close()


def refusals(root):
    s = Session(root)
    s.init()
    s.request(REALPATH, string("."))
    s.request(REALPATH, string(root + "/missing/deeper"))
    s.request(OPENDIR, string(root + "/missing"))
    s.request(MKDIR, string(root + "/pub/sub") + struct.pack(">I", 0))
    s.request(RMDIR, string(root + "/pub"))
    s.request(REMOVE, string(root + "/pub/missing.txt"))
    s.request(RENAME, string(root + "/pub/missing.txt") + string(root + "/pub/other.txt"))
    s.request(STAT, string(root + "/pub/readme.txt"))
    s.request(LSTAT, string(root + "/pub/link"))
    s.request(MKDIR, string(root + "/pub/new") + struct.pack(">I", 0))
    s.request(RENAME, string(root + "/pub/new") + string(root + "/pub/newer"))
    s.request(RMDIR, string(root + "/pub/newer"))
    s.request(EXTENDED, string("no-such-extension@example.org"))
    return s.close()


def host_keys(root):
    stream = b""
    for type_, bits in (("rsa", "3072"), ("rsa", "1024"), ("dsa", "1024"), ("ecdsa", "256"), ("ed25519", "256")):
        key = os.path.join(root, "key_%s_%s" % (type_, bits))
        subprocess.run(["ssh-keygen", "-q", "-t", type_, "-b", bits, "-N", "", "-C", "", "-f", key], check=True)
        with open(key + ".pub") as f:
            stream += string(base64.b64decode(f.read().split()[1]))
    return stream


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for scenario in (login, listing, download, resumed_download, upload, refusals, host_keys):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root)
            with open(os.path.join(out, scenario.__name__), "wb") as f:
                f.write(scenario(os.path.realpath(root)))


main()
