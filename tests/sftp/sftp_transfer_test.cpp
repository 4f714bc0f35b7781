// Downloads and uploads through OpenSSH's sshd: byte-exact at the sizes around a block, resumes with their
// checks, abort, and the failures in words.
#include "tests/sftp/sftp_session.h"
#include "tests/sftp/sshd_test.h"
#include "tests/support/test_files.h"

#include <filesystem>
#include <sys/stat.h>

namespace lumo::test {
namespace {

// Each test has its own folder on the server and a fresh session. A file on the server has two
// names here: Remote() is the path the test opens on disk, RemoteName() the one sent in the
// request. Local() lies in the session's scratch folder, so it can be used only once session_
// exists.
class SftpTransferTest : public SshdTest<PlainSshd> {
protected:
    void SetUp() override {
        SshdTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Each test in a folder of its own on the server.
        folder_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The name of a parameterized test holds a slash, as in "Name/0", which would make a
        // folder inside another; it becomes "Name_0".
        for (char& c : folder_)
            c = c == '/' ? '_' : c;
        std::filesystem::create_directories(Remote(""));
        Server().GiveToServer(Remote(""));
        // No initial directory is set, so the names from RemoteName() count from the folder the
        // login starts in, which has to be the server's root.
        session_ = std::make_unique<SftpSession>(Server());
        ASSERT_TRUE(session_->LogIn()) << session_->Transcript();
    }

    // A path on the server's side as the test sees it, and as the engine names it (relative to the start).
    std::string Remote(const std::string& name) const {
        return Server().RootDir() + "/" + folder_ + "/" + name;
    }
    std::string RemoteName(const std::string& name) const { return folder_ + "/" + name; }
    std::string Local(const std::string& name) const { return session_->Scratch().Join(name).string(); }

    // Runs one transfer to its end. False covers a refusal, an abort and a lost session alike, and
    // LastError() then tells which. Both names are set anew each time, so nothing is carried over
    // from the transfer before.
    bool Download(const std::string& remote, const std::string& local, bool resume = false) {
        (*session_)->SetRemoteFile(remote);
        (*session_)->SetLocalFile(local);
        (*session_)->RetrieveFile(resume);
        return session_->AwaitCompletion() && (*session_)->Success();
    }
    bool Upload(const std::string& local, const std::string& remote, bool resume = false) {
        (*session_)->SetLocalFile(local);
        (*session_)->SetRemoteFile(remote);
        (*session_)->StoreFile(resume);
        return session_->AwaitCompletion() && (*session_)->Success();
    }

    std::string folder_;
    std::unique_ptr<SftpSession> session_;
};

// Around the block of 32 KiB, and several blocks in flight at once.
const std::int64_t kSizes[] = {0, 1, 32 * 1024 - 1, 32 * 1024, 32 * 1024 + 1, 3'000'000};

TEST_F(SftpTransferTest, DownloadsAreByteExact) {
    // The sizes include 32767, 32768 and 32769 bytes, where a last block is one short, exactly
    // full, or followed by a block of a single byte. The largest takes 91 full blocks and one of
    // 18'112 bytes.
    for (const std::int64_t size : kSizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string name = "down-" + std::to_string(size);
        const std::string bytes = PatternBytes(size, static_cast<std::uint32_t>(size));
        ASSERT_TRUE(WriteWholeFile(Remote(name), bytes));
        ASSERT_TRUE(Download(RemoteName(name), Local(name))) << session_->Transcript();
        EXPECT_TRUE(SameBytes(ReadWholeFile(Local(name)), bytes));
        // An empty file takes the same path: 0 bytes moved, a size of 0, and still a FileReceived
        // at the end.
        EXPECT_EQ((*session_)->BytesTransferred(), size);
        EXPECT_EQ((*session_)->TransferSize(), size);
        EXPECT_EQ(session_->completions.back(), "FileReceived");
    }
}

TEST_F(SftpTransferTest, UploadsAreByteExact) {
    for (const std::int64_t size : kSizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string name = "up-" + std::to_string(size);
        const std::string bytes = PatternBytes(size, static_cast<std::uint32_t>(size) + 7);
        ASSERT_TRUE(WriteWholeFile(Local(name), bytes));
        ASSERT_TRUE(Upload(Local(name), RemoteName(name))) << session_->Transcript();
        // The check reads the server's file from disk, not through the connection, so an error
        // made alike in both directions cannot hide.
        EXPECT_TRUE(SameBytes(ReadWholeFile(Remote(name)), bytes));
        EXPECT_EQ((*session_)->BytesTransferred(), size);
        EXPECT_EQ(session_->completions.back(), "FileStored");
    }
}

// If the old file were not emptied first, the 1000 new bytes would be followed by 99'000 old ones.
TEST_F(SftpTransferTest, UploadReplacesALongerFile) {
    ASSERT_TRUE(WriteWholeFile(Remote("f"), PatternBytes(100'000, 1)));
    Server().GiveToServer(Remote("f"));
    const std::string bytes = PatternBytes(1000, 2);
    ASSERT_TRUE(WriteWholeFile(Local("f"), bytes));
    ASSERT_TRUE(Upload(Local("f"), RemoteName("f"))) << session_->Transcript();
    EXPECT_TRUE(SameBytes(ReadWholeFile(Remote("f")), bytes));
}

TEST_F(SftpTransferTest, ResumedDownloadFetchesTheRest) {
    const std::string bytes = PatternBytes(300'000, 3);
    ASSERT_TRUE(WriteWholeFile(Remote("r"), bytes));
    // A local copy cut anywhere, shorter than the overlap too.
    for (const std::int64_t held : {std::int64_t{0}, std::int64_t{100}, std::int64_t{123'457}}) {
        SCOPED_TRACE("held " + std::to_string(held));
        ASSERT_TRUE(WriteWholeFile(Local("r"), bytes.substr(0, static_cast<std::size_t>(held))));
        ASSERT_TRUE(Download(RemoteName("r"), Local("r"), true)) << session_->Transcript();
        EXPECT_TRUE(SameBytes(ReadWholeFile(Local("r")), bytes));
        // Only the bytes added to the local copy count, not those fetched again to compare the end
        // of what is held. With 123'457 held, 176'543 remain; with none held, the resume is a
        // whole download.
        EXPECT_EQ((*session_)->BytesTransferred(), 300'000 - held);
    }
}

TEST_F(SftpTransferTest, ResumedDownloadOfACompleteFileMovesNothing) {
    const std::string bytes = PatternBytes(70'000, 4);
    ASSERT_TRUE(WriteWholeFile(Remote("c"), bytes));
    ASSERT_TRUE(WriteWholeFile(Local("c"), bytes));
    // Equal lengths leave nothing to fetch, which counts as a success and not as a refusal.
    ASSERT_TRUE(Download(RemoteName("c"), Local("c"), true)) << session_->Transcript();
    EXPECT_EQ((*session_)->BytesTransferred(), 0);
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("c")), bytes));
}

// The local file is not the remote file's beginning (its last bytes differ, or it is longer): nothing is
// resumed and the local file stays as it was.
TEST_F(SftpTransferTest, ResumedDownloadIsRefusedWhereTheFilesDiffer) {
    const std::string remote = PatternBytes(200'000, 5);
    ASSERT_TRUE(WriteWholeFile(Remote("d"), remote));
    std::string differentTail = remote.substr(0, 150'000);
    // One byte is changed, 1'000 bytes before the end of the local copy, so the check has to look
    // further back than that. An XOR with a value other than zero is sure to change the byte.
    differentTail[149'000] ^= 0x55;
    struct Case {
        const char* name;
        std::string local;
        SftpError error;
    } cases[] = {
        {"last bytes differ", differentTail, SftpError::ResumeMismatch},
        {"longer", remote + "more", SftpError::ResumeLonger},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(WriteWholeFile(Local("d"), row.local));
        EXPECT_FALSE(Download(RemoteName("d"), Local("d"), true));
        EXPECT_EQ((*session_)->LastError(), row.error) << session_->Transcript();
        EXPECT_NE((*session_)->LastErrorText().find("Not resumed"), std::string::npos);
        // The local file may be the only copy of something else, so a refusal must come before the
        // first write to it.
        EXPECT_TRUE(SameBytes(ReadWholeFile(Local("d")), row.local));
        EXPECT_TRUE((*session_)->Connected());
    }
}

TEST_F(SftpTransferTest, ResumedUploadSendsTheRest) {
    const std::string bytes = PatternBytes(500'000, 6);
    ASSERT_TRUE(WriteWholeFile(Local("u"), bytes));
    // The server holds the first 234'567 bytes, so 265'433 are left to send. The file is handed
    // over below because the server has to write to it.
    ASSERT_TRUE(WriteWholeFile(Remote("u"), bytes.substr(0, 234'567)));
    Server().GiveToServer(Remote("u"));
    ASSERT_TRUE(Upload(Local("u"), RemoteName("u"), true)) << session_->Transcript();
    EXPECT_TRUE(SameBytes(ReadWholeFile(Remote("u")), bytes));
    EXPECT_EQ((*session_)->BytesTransferred(), 500'000 - 234'567);
}

// A file missing on the server means that nothing is held yet. It must not come out as NoSuchFile,
// though the same status ends a download.
TEST_F(SftpTransferTest, ResumedUploadOfAMissingFileSendsItWhole) {
    const std::string bytes = PatternBytes(40'000, 7);
    ASSERT_TRUE(WriteWholeFile(Local("m"), bytes));
    ASSERT_TRUE(Upload(Local("m"), RemoteName("m"), true)) << session_->Transcript();
    EXPECT_TRUE(SameBytes(ReadWholeFile(Remote("m")), bytes));
}

TEST_F(SftpTransferTest, ResumedUploadOntoAnEqualFileSendsNothing) {
    const std::string bytes = PatternBytes(40'000, 8);
    ASSERT_TRUE(WriteWholeFile(Local("e"), bytes));
    ASSERT_TRUE(WriteWholeFile(Remote("e"), bytes));
    ASSERT_TRUE(Upload(Local("e"), RemoteName("e"), true)) << session_->Transcript();
    // Nothing is sent, yet the request still ends with its usual completion, so a caller waiting
    // for FileStored is not left waiting.
    EXPECT_EQ((*session_)->BytesTransferred(), 0);
    EXPECT_EQ(session_->completions.back(), "FileStored");
}

// The server's file has 30'000 bytes more than the local one. It must be neither cut to 20'000 nor
// overwritten, so the upload is refused and the longer file stays.
TEST_F(SftpTransferTest, ResumedUploadOntoALongerFileFails) {
    const std::string longer = PatternBytes(50'000, 9);
    ASSERT_TRUE(WriteWholeFile(Local("l"), longer.substr(0, 20'000)));
    ASSERT_TRUE(WriteWholeFile(Remote("l"), longer));
    Server().GiveToServer(Remote("l"));
    EXPECT_FALSE(Upload(Local("l"), RemoteName("l"), true));
    EXPECT_EQ((*session_)->LastError(), SftpError::ResumeLonger) << session_->Transcript();
    EXPECT_TRUE(SameBytes(ReadWholeFile(Remote("l")), longer));
}

// Stopped in the middle, each way: the request ends as cancelled and the session goes on.
TEST_F(SftpTransferTest, AbortStopsATransferAndTheSessionGoesOn) {
    // Large enough for a progress report to come long before the end. The files are sparse, so
    // they take little disk space and time to make, and the five bytes at the very end show
    // whether a copy really reached it.
    constexpr std::int64_t kLarge = 64 * 1024 * 1024;
    ASSERT_TRUE(MakeSparseFile(Remote("big"), kLarge, {{kLarge - 5, "tail!"}}));
    ASSERT_TRUE(MakeSparseFile(Local("big-up"), kLarge, {{kLarge - 5, "tail!"}}));
    // The abort is called from within a progress event, in the middle of the connection's own
    // work. The hook stays set for both rows.
    session_->onProgress = [](SftpSession& session) { session.Connection().Abort(); };
    struct Case {
        const char* name;
        bool download;
    } cases[] = {{"download", true}, {"upload", false}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const bool done = row.download ? Download(RemoteName("big"), Local("big-down"))
                                       : Upload(Local("big-up"), RemoteName("big-up"));
        EXPECT_FALSE(done);
        EXPECT_EQ((*session_)->LastError(), SftpError::Cancelled) << session_->Transcript();
        // A transfer that had finished before the abort took hold would show the full size here.
        EXPECT_LT((*session_)->BytesTransferred(), kLarge);
        EXPECT_TRUE((*session_)->Connected());
    }
    // Left in place, the hook would abort the resumed download as well.
    session_->onProgress = nullptr;
    // Several blocks are under way at once, so the aborted download must leave a true beginning of
    // the file, without a gap where a block had not yet come. The resume continues from the local
    // length, and the comparison below covers every byte.
    ASSERT_TRUE(Download(RemoteName("big"), Local("big-down"), true)) << session_->Transcript();
    EXPECT_EQ(FileSize(Local("big-down")), kLarge);
    EXPECT_EQ(CompareFiles(Remote("big"), Local("big-down")), "");
}

// The remote file has to be opened before the local one is created, or a mistyped name would leave
// an empty file behind. The text has to give both the server's reason and the name.
TEST_F(SftpTransferTest, MissingRemoteFileIsNamedAndLeavesNoLocalFile) {
    EXPECT_FALSE(Download(RemoteName("nothing-here"), Local("nothing")));
    EXPECT_EQ((*session_)->LastError(), SftpError::NoSuchFile);
    EXPECT_NE((*session_)->LastErrorText().find("No such file"), std::string::npos) << session_->Transcript();
    EXPECT_NE((*session_)->LastErrorText().find("nothing-here"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Local("nothing")));
    EXPECT_TRUE((*session_)->Connected());
}

TEST_F(SftpTransferTest, PermissionDeniedIsNamed) {
    ASSERT_TRUE(WriteWholeFile(Remote("secret"), "x"));
    ::chmod(Remote("secret").c_str(), 0);
    // The upload is refused for another reason than the download: locked/up does not exist yet,
    // and creating it needs write permission on the folder.
    std::filesystem::create_directories(Remote("locked"));
    ::chmod(Remote("locked").c_str(), 0555);
    ASSERT_TRUE(WriteWholeFile(Local("up"), "y"));
    EXPECT_FALSE(Download(RemoteName("secret"), Local("secret")));
    EXPECT_EQ((*session_)->LastError(), SftpError::PermissionDenied) << session_->Transcript();
    EXPECT_NE((*session_)->LastErrorText().find("Permission denied"), std::string::npos);
    EXPECT_FALSE(Upload(Local("up"), RemoteName("locked/up")));
    EXPECT_EQ((*session_)->LastError(), SftpError::PermissionDenied) << session_->Transcript();
}

// The local disk is full: a download into a device that has no room says so in the system's words.
TEST_F(SftpTransferTest, FullLocalDiskIsNamed) {
    ASSERT_TRUE(WriteWholeFile(Remote("some"), PatternBytes(100'000, 10)));
    // On Linux /dev/full can be opened like any file, but each write to it fails for lack of
    // space. So the failure comes in the middle of the transfer and not at its start.
    EXPECT_FALSE(Download(RemoteName("some"), "/dev/full"));
    EXPECT_EQ((*session_)->LastError(), SftpError::DiskFull) << session_->Transcript();
    EXPECT_NE((*session_)->LastErrorText().find("No space left on device"), std::string::npos);
    // A refusal by the server is not announced as an error, but this local failure is, and exactly
    // once, even with several blocks under way. The session itself is unharmed.
    ASSERT_EQ(session_->errors.size(), 1u);
    EXPECT_EQ(session_->errors[0].first, SftpError::DiskFull);
    EXPECT_TRUE((*session_)->Connected());
}

// The server for the test below has a folder of limited size. Unavailable() gives the reason where
// such a folder cannot be set up.
struct FullFolderSshd {
    static SshdOptions Options() { return {.password = false, .fullFolder = true}; }
    static std::optional<std::string> Unavailable() { return SshdServer::FullFolderUnavailable(); }
};

class SftpFullServerTest : public SshdTest<FullFolderSshd> {};

// The server's disk is full: version 3 only says "Failure", and the server's statvfs tells why.
TEST_F(SftpFullServerTest, FullServerDiskIsNamed) {
    // This fixture has no session of its own, so the test makes one. If SetUp() skips, the body
    // does not run, and Server() is not asked for in vain.
    SftpSession session(Server());
    ASSERT_TRUE(session.LogIn()) << session.Transcript();
    const std::string local = session.Scratch().Join("large").string();
    // Four times what the folder can hold, so the upload cannot fit however much of that space is
    // in use already. It also spans enough blocks that the failure comes while others are on their
    // way.
    ASSERT_TRUE(WriteWholeFile(local, PatternBytes(4 * SshdServer::kFullFolderBytes, 11)));
    session->SetLocalFile(local);
    session->SetRemoteFile("full/large");
    session->StoreFile(false);
    ASSERT_TRUE(session.AwaitCompletion());
    EXPECT_FALSE(session->Success());
    EXPECT_EQ(session->LastError(), SftpError::DiskFull) << session.Transcript();
    // The bare "Failure" would not help a user, so the text has to name the cause that was found
    // out afterwards.
    EXPECT_NE(session->LastErrorText().find("disk is full"), std::string::npos);
    EXPECT_TRUE(session->Connected());
}

} // namespace
} // namespace lumo::test
