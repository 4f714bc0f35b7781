// SFTP packets as bytes: requests built, attributes, statuses and names read, short packets refused; and
// host keys in the words ssh-keygen uses.
#include "base/base64.h"
#include "sftp/host_key_text.h"
#include "sftp/sftp_wire.h"
#include "tests/support/sshd_server.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace lumo::sftp {
namespace {

// Values are ints so that those above 127 need no cast, and they are added one at a time so that
// zero bytes are kept; a string literal turned into a std::string would end at the first zero.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (const int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

TEST(SftpWire, WriterBuildsPacketsOneAfterAnother) {
    // The writer appends, so the text already there must survive and the length must be put in
    // this packet's place, not at the start of the string.
    std::string out = "kept";
    PacketWriter writer(out);
    writer.Begin(kFxpOpen);
    writer.U32(7);
    writer.String("a/b");
    writer.U32(kOpenRead);
    writer.NoAttributes();
    writer.End();
    // The length of 20 leaves out its own four bytes: 1 for the type, 4 for the number 7, 4 + 3
    // for the string, 4 for the open flags and 4 for the empty attributes.
    EXPECT_EQ(out, "kept" + Bytes({0, 0, 0, 20, 3, 0, 0, 0, 7, 0, 0, 0, 3}) + "a/b" +
                       Bytes({0, 0, 0, 1, 0, 0, 0, 0}));
    const std::size_t second = out.size();
    writer.Begin(kFxpWrite);
    writer.U64(0x0102030405060708ull);
    // Room for data whose final size is not yet known: three bytes are reserved, one is filled and
    // two are given back, so End() writes a length of 1 + 8 + 1 = 10. The pointer leads into the
    // string, so it must be used before anything else is written, as growth may move the bytes.
    char* room = writer.Reserve(3);
    room[0] = 'x';
    writer.Unreserve(2);
    writer.End();
    EXPECT_EQ(out.substr(second), Bytes({0, 0, 0, 10, 6, 1, 2, 3, 4, 5, 6, 7, 8}) + "x");
    EXPECT_EQ(PacketLength(out.substr(second)), 10u);
    // Fewer than four bytes do not hold a length yet, which is a reason to wait for more and not a
    // length of 0.
    EXPECT_FALSE(PacketLength("abc"));
}

TEST(SftpWire, ReaderStopsAtTheEnd) {
    // A reader views its packet: the bytes must outlive it.
    const std::string packet = Bytes({0, 0, 0, 2}) + "hi" + Bytes({9});
    PacketReader reader(packet);
    EXPECT_EQ(reader.String(), "hi");
    EXPECT_EQ(reader.U8(), 9);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.U8());
    // The string claims nine bytes and only five follow. It is refused whole, not handed over in
    // part.
    const std::string cut = Bytes({0, 0, 0, 9}) + "short";
    PacketReader longString(cut);
    EXPECT_FALSE(longString.String());
}

// A field cut short ends the packet: the bytes after it are not read as the next field.
TEST(SftpWire, NothingIsReadAfterAFieldCutShort) {
    struct Case {
        const char* name;
        std::string packet;
        bool (*cutShort)(PacketReader&);
    } cases[] = {
        {"number", Bytes({0, 0, 7}), [](PacketReader& r) { return !r.U32(); }},
        {"64-bit number", Bytes({0, 0, 0, 0, 0, 7}), [](PacketReader& r) { return !r.U64(); }},
        {"string", Bytes({0, 0, 0, 9, 0, 0, 0, 1}) + "x", [](PacketReader& r) { return !r.String(); }},
    };
    for (Case& row : cases) {
        SCOPED_TRACE(row.name);
        PacketReader reader(row.packet);
        EXPECT_TRUE(row.cutShort(reader));
        EXPECT_TRUE(reader.AtEnd());
        EXPECT_FALSE(reader.U8());
        // A new reader, since the one above has already been asked for a byte. Here the first call
        // after the failed field is the one for a string.
        PacketReader again(row.packet);
        row.cutShort(again);
        EXPECT_FALSE(again.String());
    }
}

TEST(SftpWire, Attributes) {
    const std::string all = Bytes({0x80, 0, 0,    0x0f,                         // every flag
                                   0,    0, 0,    1,    0,    0,    0,    2,    // size 2^32 + 2
                                   0,    0, 3,    0xe8, 0,    0,    0,    100,  // uid 1000, gid 100
                                   0,    0, 0x81, 0xa4,                         // -rw-r--r--
                                   0,    0, 0,    5,    0x3b, 0x9a, 0xca, 0x07, // atime 5, mtime 1000000007
                                   0,    0, 0,    1,    0,    0,    0,    1}) +
                            "k" + Bytes({0, 0, 0, 1}) + "v";
    PacketReader reader(all);
    const std::optional<Attributes> attributes = ReadAttributes(reader);
    ASSERT_TRUE(attributes);
    // The extension pair "k" and "v" goes into no field, but it has to be read past, or the next
    // name in a listing would begin in the wrong place.
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(attributes->size, (1ull << 32) + 2);
    EXPECT_EQ(attributes->uid, 1000u);
    EXPECT_EQ(attributes->gid, 100u);
    EXPECT_EQ(attributes->permissions, 0100644u);
    EXPECT_EQ(attributes->atime, 5u);
    EXPECT_EQ(attributes->mtime, 1'000'000'007u);
    const SftpEntry entry = EntryFrom("name", "-rw-r--r-- ...", *attributes);
    EXPECT_EQ(entry.kind, SftpEntry::Kind::File);
    EXPECT_EQ(entry.size, static_cast<std::int64_t>((1ull << 32) + 2));
    EXPECT_EQ(entry.modified, 1'000'000'007);
    // Cut anywhere, they are not read.
    for (std::size_t cut = 0; cut < all.size(); ++cut) {
        PacketReader shorter(std::string_view(all).substr(0, cut));
        EXPECT_FALSE(ReadAttributes(shorter)) << "cut at " << cut;
    }
}

// Sizes of 2^63 and more are no byte count: 2^64 - 1 would read as a size of -1.
TEST(SftpWire, SizeBeyondAByteCountIsNoSize) {
    struct Case {
        std::uint64_t sent;
        bool hasSize;
        std::int64_t size;
    } cases[] = {{0, true, 0},
                 {(1ull << 63) - 1, true, static_cast<std::int64_t>((1ull << 63) - 1)},
                 {1ull << 63, false, 0},
                 {~0ull, false, 0}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.sent);
        Attributes attributes;
        // A field counts only if its flag is set, so the size needs its flag here. The largest
        // value accepted is 2^63 - 1, the largest a signed 64-bit size can hold; above it hasSize
        // is false and the size stays 0.
        attributes.flags = kAttrSize;
        attributes.size = row.sent;
        const SftpEntry entry = EntryFrom("f", "-rw-r--r-- 1 u g ? Jan 1 f", attributes);
        EXPECT_EQ(entry.hasSize, row.hasSize);
        EXPECT_EQ(entry.size, row.size);
    }
}

TEST(SftpWire, KindWithoutAModeFromTheLongName) {
    // With no flags set there is no mode to go by, so the first letter of the long name decides:
    // d, l or -. With no long name either, the kind is Other and not a guess at a file.
    const Attributes none;
    EXPECT_EQ(EntryFrom("d", "drwxr-xr-x 2 u g 0 Jan 1 d", none).kind, SftpEntry::Kind::Directory);
    EXPECT_EQ(EntryFrom("l", "lrwxrwxrwx 1 u g 1 Jan 1 l -> x", none).kind, SftpEntry::Kind::Link);
    EXPECT_EQ(EntryFrom("f", "-rw-r--r-- 1 u g 1 Jan 1 f", none).kind, SftpEntry::Kind::File);
    EXPECT_EQ(EntryFrom("x", "", none).kind, SftpEntry::Kind::Other);
}

TEST(SftpWire, Status) {
    // The code, the message with its length, and an empty language tag.
    const std::string packet = Bytes({0, 0, 0, 2, 0, 0, 0, 4}) + "gone" + Bytes({0, 0, 0, 0});
    PacketReader full(packet);
    const std::optional<Status> status = ReadStatus(full);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, kFxNoSuchFile);
    EXPECT_EQ(status->message, "gone");
    // A status that ends after its code is accepted, since the code is what decides. With no code
    // there is nothing to go by, and the whole status is refused.
    const std::string code = Bytes({0, 0, 0, 3});
    PacketReader bare(code);
    EXPECT_EQ(ReadStatus(bare)->code, kFxPermissionDenied);
    PacketReader empty("");
    EXPECT_FALSE(ReadStatus(empty));
}

// An RSA key whose exponent runs past its end has no modulus to tell its size: the bytes after the
// exponent's length are not taken for one.
TEST(HostKeyText, KeyCutShortHasNoSize) {
    // The exponent claims 256 bytes and eight are left. Read as the next field, those eight would
    // pass for a modulus of four bytes, 0x01020304, and give 25 bits.
    const std::string rsa = Bytes({0, 0, 0, 7}) + "ssh-rsa" + Bytes({0, 0, 1, 0, 0, 0, 0, 4, 1, 2, 3, 4});
    EXPECT_EQ(HostKeyBits({"ssh-rsa", rsa}), 0);
    // The exponent is 3 and the modulus 0x0102, which is 258. Leading zero bits do not count, so
    // its size is 9 bits and not 16.
    const std::string whole = Bytes({0, 0, 0, 7}) + "ssh-rsa" + Bytes({0, 0, 0, 1, 3, 0, 0, 0, 2, 1, 2});
    EXPECT_EQ(HostKeyBits({"ssh-rsa", whole}), 9);
}

// Every key type's bits, fingerprint and label as `ssh-keygen -l` prints them for the same key.
TEST(HostKeyText, AsSshKeygenPrintsIt) {
    if (const std::optional<std::string> why = test::SshdServer::Unavailable())
        GTEST_SKIP() << *why;
    test::TempDir dir("lumo-host-key-text-");
    struct Case {
        const char* type;
        // An ed25519 key has one fixed size and ssh-keygen ignores the -b given for it; the number
        // still names the file and keeps the three ecdsa keys apart.
        const char* bits;
    } cases[] = {{"ed25519", "256"}, {"ecdsa", "256"}, {"ecdsa", "384"}, {"ecdsa", "521"}, {"rsa", "3072"}};
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.type) + " " + row.bits);
        const std::string file = dir.Path() + "/key-" + row.type + row.bits;
        const std::string command = std::string("/usr/bin/ssh-keygen -q -N '' -C '' -t ") + row.type +
                                    " -b " + row.bits + " -f " + file + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::string keygen, error;
        ASSERT_TRUE(test::SshdServer::KeygenFingerprint(file + ".pub", &keygen, &error)) << error;
        std::ifstream pub(file + ".pub");
        std::string type, base64;
        // A public key file holds the type, the key in base64 and a comment. The first two are
        // enough, as the decoded bytes are the key as a server sends it.
        pub >> type >> base64;
        std::istringstream fields(keygen);
        std::string bits, fingerprint, word, label;
        fields >> bits >> fingerprint;
        // The line has the bits, the fingerprint, a comment and the label. The comment may be
        // several words, as in "no comment", so the label is found as the last word and not by its
        // position.
        while (fields >> word)
            label = word;
        const HostKey key{type, *lumo::Base64Decode(base64)};
        EXPECT_EQ(HostKeyFingerprintLine(key), bits + " " + fingerprint + " " + label);
        EXPECT_EQ(HostKeyFingerprint(key), fingerprint);
    }
}

} // namespace
} // namespace lumo::sftp
