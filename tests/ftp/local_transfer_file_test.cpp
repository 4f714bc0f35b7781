// The local file of a transfer: nothing emptied before it must be, errors seen, 64-bit sizes.
#include "ftp/local_transfer_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {
namespace {

using test::ReadWholeFile;

class LocalFileTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return dir_.Path() + "/" + name; }
    static void Write(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(test::WriteWholeFile(path, bytes)) << path;
    }

    test::TempDir dir_{"lumo-localfile-"};
};

TEST_F(LocalFileTest, OpeningForADownloadLeavesAnExistingFileWhole) {
    Write(Path("a"), "precious");
    LocalTransferFile file;
    ASSERT_TRUE(file.OpenForWriting(Path("a")));
    EXPECT_FALSE(file.Created());
    file.Discard();
    EXPECT_EQ(ReadWholeFile(Path("a")), "precious");
}

TEST_F(LocalFileTest, DiscardRemovesOnlyAFileItCreated) {
    LocalTransferFile file;
    ASSERT_TRUE(file.OpenForWriting(Path("new")));
    EXPECT_TRUE(file.Created());
    file.Discard();
    EXPECT_NE(access(Path("new").c_str(), F_OK), 0);
}

// Inside an open directory a name is opened or made there, and a link in its place is never written
// through, whether it points at a file or at nothing.
TEST_F(LocalFileTest, OpeningInsideADirectoryNeverFollowsALink) {
    Write(Path("outside"), "not to be touched");
    ASSERT_EQ(::mkdir(Path("in").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(Path("outside").c_str(), Path("in/link").c_str()), 0);
    ASSERT_EQ(::symlink(Path("missing").c_str(), Path("in/dangling").c_str()), 0);
    const int directory = ::open(Path("in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    LocalTransferFile file;
    EXPECT_FALSE(file.OpenForWritingIn(directory, "link"));
    EXPECT_EQ(file.LastError(), std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(file.OpenForWritingIn(directory, "dangling"));
    EXPECT_NE(access(Path("missing").c_str(), F_OK), 0) << "the link's target was made";
    EXPECT_EQ(ReadWholeFile(Path("outside")), "not to be touched");

    ASSERT_TRUE(file.OpenForWritingIn(directory, "new"));
    EXPECT_TRUE(file.Created());
    EXPECT_EQ(access(Path("in/new").c_str(), F_OK), 0);
    file.Discard();
    EXPECT_NE(access(Path("in/new").c_str(), F_OK), 0);
    ::close(directory);
}

// A resume reads back the bytes it continues, from a file opened readable, where it stands.
TEST_F(LocalFileTest, ReadAtReadsHeldBytesOfAFileOpenedReadable) {
    Write(Path("a"), "0123456789");
    LocalTransferFile file;
    ASSERT_TRUE(file.OpenForWriting(Path("a"), true));
    std::string held(3, '?');
    ASSERT_TRUE(file.ReadAt(4, held));
    EXPECT_EQ(held, "456");
    EXPECT_FALSE(file.ReadAt(8, held)) << "past the end";
    ASSERT_TRUE(file.OpenForWriting(Path("a")));
    EXPECT_FALSE(file.ReadAt(0, held)) << "opened for writing only";
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadWholeFile(Path("a")), "0123456789");
}

TEST_F(LocalFileTest, WritesArriveWholeThroughTheBuffer) {
    Write(Path("a"), "old content that is longer");
    LocalTransferFile file;
    ASSERT_TRUE(file.OpenForWriting(Path("a")));
    ASSERT_TRUE(file.StartWritingAt(0, true));
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        const std::string block(2048, static_cast<char>('a' + i % 26));
        ASSERT_TRUE(file.Write(block.data(), block.size()));
        expected += block;
    }
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadWholeFile(Path("a")), expected);
}

TEST_F(LocalFileTest, ResumeOverwritesFromTheOffsetWithoutShortening) {
    Write(Path("a"), "0123456789");
    LocalTransferFile file;
    ASSERT_TRUE(file.OpenForWriting(Path("a")));
    ASSERT_TRUE(file.StartWritingAt(4, false));
    ASSERT_TRUE(file.Write("xy", 2));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadWholeFile(Path("a")), "0123xy6789");
}

TEST_F(LocalFileTest, DirectoriesAndMissingFoldersCannotBeOpened) {
    LocalTransferFile file;
    EXPECT_FALSE(file.OpenForWriting(dir_.Path()));
    EXPECT_FALSE(file.OpenForWriting(Path("no/such/dir")));
    EXPECT_FALSE(file.OpenForReading(dir_.Path()));
    EXPECT_FALSE(file.OpenForReading(Path("missing")));
}

TEST_F(LocalFileTest, AFullDeviceFailsTheWriteOrTheClose) {
    LocalTransferFile file;
    ASSERT_TRUE(file.OpenForWriting("/dev/full"));
    ASSERT_TRUE(file.StartWritingAt(0, true));
    const std::string block(2048, 'x');
    bool ok = true;
    for (std::size_t written = 0; ok && written <= LocalTransferFile::kBufferSize; written += block.size())
        ok = file.Write(block.data(), block.size());
    EXPECT_FALSE(ok && file.Close());
}

TEST_F(LocalFileTest, ReadsInBlocksUpToTheEnd) {
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content.push_back(static_cast<char>(i % 251));
    Write(Path("a"), content);
    LocalTransferFile file;
    ASSERT_TRUE(file.OpenForReading(Path("a")));
    EXPECT_EQ(file.Size(), 5000);
    ASSERT_TRUE(file.SeekForReading(1000));
    char block[2048];
    std::string got;
    for (std::int64_t n; (n = file.Read(block, sizeof block)) > 0;)
        got.append(block, static_cast<std::size_t>(n));
    EXPECT_EQ(got, content.substr(1000));
}

// A download receives straight into the buffer: every offer holds a whole receive, whatever came before,
// and the file holds exactly what was committed, in order.
TEST_F(LocalFileTest, CommittedRoomArrivesWholeAndInOrder) {
    const std::string content = test::PatternBytes(3 * LocalTransferFile::kBufferSize + 12345, 5);
    LocalTransferFile file;
    ASSERT_TRUE(file.OpenForWriting(Path("a")));
    ASSERT_TRUE(file.StartWritingAt(0, true));
    // Receives of every size, from one byte to a whole call, as the network hands them out.
    const std::size_t sizes[] = {1, 2047, 2048, 65535, 65536, 65537, 100000, LocalTransferFile::kLeastRoom};
    std::size_t at = 0;
    for (int i = 0; at < content.size(); ++i) {
        const std::span<char> room = file.WriteSpace();
        ASSERT_GE(room.size(), LocalTransferFile::kLeastRoom) << "after " << at << " bytes";
        const std::size_t take = std::min({sizes[i % std::size(sizes)], room.size(), content.size() - at});
        std::copy_n(content.data() + at, take, room.data());
        ASSERT_TRUE(file.Commit(take));
        at += take;
        EXPECT_EQ(file.Size(), static_cast<std::int64_t>(at));
    }
    ASSERT_TRUE(file.Close());
    EXPECT_TRUE(ReadWholeFile(Path("a")) == content);
}

// The room reserved ahead of the writes is given back at the close: the file holds no more disk than its
// bytes need, and a file that was longer keeps its length.
TEST_F(LocalFileTest, RoomReservedPastTheEndIsGivenBackAtClose) {
    const std::string content = test::PatternBytes(3000000, 7);
    Write(Path("longer"), std::string(4000000, 'o'));
    for (const char* name : {"new", "longer"}) {
        SCOPED_TRACE(name);
        LocalTransferFile file;
        ASSERT_TRUE(file.OpenForWriting(Path(name)));
        ASSERT_TRUE(file.StartWritingAt(0, false));
        ASSERT_TRUE(file.Write(content.data(), content.size()));
        ASSERT_TRUE(file.Close());
        struct stat info {};
        ASSERT_EQ(::stat(Path(name).c_str(), &info), 0);
        const std::int64_t size = std::string(name) == "new" ? 3000000 : 4000000;
        EXPECT_EQ(info.st_size, size);
        EXPECT_LT(static_cast<std::int64_t>(info.st_blocks) * 512, size + 1024 * 1024);
        EXPECT_EQ(ReadWholeFile(Path(name)).value_or("").substr(0, content.size()), content);
    }
}

// While it is written, a file past the first MiB holds room reserved ahead of its bytes; a small one holds
// only what its bytes need, so a tree of small files costs no reserving and giving back.
TEST_F(LocalFileTest, OnlyAFileThatGrowsPastTheFirstMibReservesRoomAhead) {
    for (const std::size_t bytes : {std::size_t{200000}, std::size_t{3000000}}) {
        SCOPED_TRACE(bytes);
        const std::string path = Path(bytes < 1000000 ? "small" : "large");
        const std::string content = test::PatternBytes(bytes, 3);
        LocalTransferFile file;
        ASSERT_TRUE(file.OpenForWriting(path));
        ASSERT_TRUE(file.StartWritingAt(0, false));
        ASSERT_TRUE(file.Write(content.data(), content.size()));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        const std::int64_t held = static_cast<std::int64_t>(info.st_blocks) * 512;
        if (bytes < 1000000)
            EXPECT_LT(held, 1024 * 1024);
        else if (held > static_cast<std::int64_t>(bytes))
            EXPECT_GE(held, static_cast<std::int64_t>(bytes) + LocalTransferFile::kReserveStretch / 2);
        else
            GTEST_LOG_(INFO) << "the file system here reserves no room ahead";
        ASSERT_TRUE(file.Close());
    }
}

TEST_F(LocalFileTest, BytesPlacedButNotCommittedNeverReachTheFile) {
    LocalTransferFile file;
    ASSERT_TRUE(file.OpenForWriting(Path("a")));
    ASSERT_TRUE(file.StartWritingAt(0, true));
    ASSERT_TRUE(file.Write("kept", 4));
    const std::span<char> room = file.WriteSpace();
    std::fill_n(room.data(), 100, 'x');
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadWholeFile(Path("a")), "kept");
    EXPECT_TRUE(file.WriteSpace().empty());
    EXPECT_FALSE(file.Commit(1));
}

// An upload sends straight from the read-ahead: what it consumes is gone, what it leaves comes again.
TEST_F(LocalFileTest, ReadAheadGivesTheFileOnceInOrder) {
    const std::string content = test::PatternBytes(2 * LocalTransferFile::kBufferSize + 777, 6);
    Write(Path("a"), content);
    LocalTransferFile file;
    ASSERT_TRUE(file.OpenForReading(Path("a")));
    std::string got;
    std::span<const char> ahead;
    for (std::size_t part = 1; file.ReadAhead(ahead) && !ahead.empty(); part = part * 7 % 100003) {
        const std::size_t take = std::min(ahead.size(), part);
        got.append(ahead.data(), take);
        file.Consume(take);
    }
    EXPECT_TRUE(got == content) << got.size() << " bytes read of " << content.size();
    EXPECT_TRUE(file.ReadAhead(ahead));
    EXPECT_TRUE(ahead.empty());
}

TEST_F(LocalFileTest, SizesPastFourGigabytes) {
    const std::int64_t size = (4LL << 30) + 7;
    {
        LocalTransferFile file;
        ASSERT_TRUE(file.OpenForWriting(Path("big")));
        ASSERT_TRUE(file.StartWritingAt(size - 1, false));
        ASSERT_TRUE(file.Write("z", 1));
        ASSERT_TRUE(file.Close());
    }
    LocalTransferFile file;
    ASSERT_TRUE(file.OpenForReading(Path("big")));
    EXPECT_EQ(file.Size(), size);
    ASSERT_TRUE(file.SeekForReading(size - 1));
    char byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), 1);
    EXPECT_EQ(byte, 'z');
}

// Puts a descriptor in the place of standard input or output for the life of the object.
class StandardStreamSwap {
public:
    StandardStreamSwap(int stream, int replacement) : stream_(stream), saved_(::dup(stream)) {
        ::dup2(replacement, stream_);
        ::close(replacement);
    }
    ~StandardStreamSwap() {
        ::dup2(saved_, stream_);
        ::close(saved_);
    }

private:
    int stream_;
    int saved_;
};

// The standard streams are taken as the process holds them, not opened anew: a standard output that
// appends to a file goes on appending, and is never emptied.
TEST_F(LocalFileTest, StandardOutputIsWrittenWhereItStands) {
    Write(Path("out"), "kept ");
    bool written = false;
    {
        StandardStreamSwap swap(STDOUT_FILENO, ::open(Path("out").c_str(), O_WRONLY | O_APPEND));
        LocalTransferFile file;
        written = file.OpenForWriting("/dev/stdout") && !file.Created() && file.StartWritingAt(0, true) &&
                  file.Write("added", 5) && file.Close();
    }
    EXPECT_TRUE(written);
    EXPECT_EQ(ReadWholeFile(Path("out")), "kept added");
}

TEST_F(LocalFileTest, StandardInputIsReadWhereItStands) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "piped", 5), 5);
    ::close(ends[1]);
    std::string got;
    bool regular = true;
    {
        StandardStreamSwap swap(STDIN_FILENO, ends[0]);
        LocalTransferFile file;
        if (file.OpenForReading("/dev/stdin")) {
            regular = file.IsRegularFile();
            char block[16];
            for (std::int64_t n; (n = file.Read(block, sizeof block)) > 0;)
                got.append(block, static_cast<std::size_t>(n));
        }
    }
    EXPECT_EQ(got, "piped");
    EXPECT_FALSE(regular);
}

} // namespace
} // namespace lumo
