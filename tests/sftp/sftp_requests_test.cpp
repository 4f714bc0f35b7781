// Listings with the server's attributes, names as bytes, links typed; changing folders; making, renaming
// and removing files and folders, and their refusals in words.
#include "tests/sftp/sftp_session.h"
#include "tests/sftp/sshd_test.h"
#include "tests/support/test_files.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <sys/time.h>

namespace lumo::test {
namespace {

// Each test works in a folder named after it under the server's root, through a session already
// logged in there. The server runs on the same file system, so the tests place files directly on
// disk, send one request, and then look at the disk again instead of trusting the connection's own
// account.
class SftpRequestsTest : public SshdTest<PlainSshd> {
protected:
    void SetUp() override {
        SshdTest::SetUp();
        // A skip or a fatal failure in the base only returns from the base's SetUp(), so it has to
        // be looked for here. Otherwise the lines below would ask for a server that may not have
        // started.
        if (IsSkipped() || HasFatalFailure())
            return;
        folder_ = Server().RootDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(folder_);
        // The requests make, rename and remove entries in this folder, so it is handed over before
        // the session begins.
        Server().GiveToServer(folder_);
        session_ = std::make_unique<SftpSession>(Server());
        (*session_)->SetInitialDirectory(folder_);
        // The initial directory has to be set before this login. The next check relies on it: the
        // session starts in folder_, which is why the tests can send bare names such as "made" or
        // "a/b".
        ASSERT_TRUE(session_->LogIn()) << session_->Transcript();
        ASSERT_EQ((*session_)->CurrentDirectory(), folder_);
    }

    SftpConnection& Connection() { return session_->Connection(); }
    // AwaitCompletion() is also true for a request that failed and for a session that ended, hence
    // the second condition. It counts from the moment it is called, so Done() must follow its
    // request with no event loop run in between.
    bool Done() { return session_->AwaitCompletion() && Connection().Success(); }
    // The result points into the connection's listing and is null for an absent name. Use it
    // before another listing is asked for.
    const SftpEntry* Find(const std::string& name) {
        const auto& listing = Connection().Listing();
        const auto found = std::ranges::find(listing, name, &SftpEntry::name);
        return found == listing.end() ? nullptr : &*found;
    }

    std::string folder_;
    std::unique_ptr<SftpSession> session_;
};

// The access time is set 100 seconds before the modification time, so an entry that mixed up the
// two would show 999'999'907 in place of 1'000'000'007. lutimes sets a link's own times and does
// not follow it.
void SetTimes(const std::string& path, std::int64_t modified) {
    const timeval times[2] = {{static_cast<time_t>(modified - 100), 0}, {static_cast<time_t>(modified), 0}};
    ::lutimes(path.c_str(), times);
}

TEST_F(SftpRequestsTest, ListingHoldsTheServersAttributes) {
    // The space after \xe9 and the n after \x01 also end the hex escapes. A letter from a to f in
    // their place would be read as one more digit.
    const std::string odd = "caf\xe9 \x01name\xff"; // not UTF-8, a control byte
    ASSERT_TRUE(WriteWholeFile(folder_ + "/file.txt", PatternBytes(12345, 1)));
    ASSERT_TRUE(WriteWholeFile(folder_ + "/" + odd, "x"));
    std::filesystem::create_directories(folder_ + "/sub");
    ::chmod((folder_ + "/file.txt").c_str(), 0640);
    // Times come after the contents, since writing a file sets its modification time anew. The
    // same holds for sub: an entry made inside it later would move its time, while the links below
    // are made beside it. Both values fit the 32 bits SFTP version 3 has for a time.
    SetTimes(folder_ + "/file.txt", 1'000'000'007);
    SetTimes(folder_ + "/sub", 2'000'000'011);
    // The targets are relative and stored as text, so the listing must give back "sub" and not a
    // full path. The last one names nothing that exists.
    std::filesystem::create_symlink("sub", folder_ + "/to-sub");
    std::filesystem::create_symlink("file.txt", folder_ + "/to-file");
    std::filesystem::create_symlink("nowhere", folder_ + "/dangling");

    Connection().ListDirectory();
    ASSERT_TRUE(Done()) << session_->Transcript();
    EXPECT_EQ(session_->completions.back(), "ListingDone");
    // The six are file.txt, the odd name, sub and the three links. With "." and ".." left in there
    // would be eight.
    EXPECT_EQ(Connection().Listing().size(), 6u);
    EXPECT_FALSE(Find(".") || Find(".."));

    const SftpEntry* file = Find("file.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, SftpEntry::Kind::File);
    EXPECT_TRUE(file->hasSize && file->hasTimes && file->hasMode);
    EXPECT_EQ(file->size, 12345);
    EXPECT_EQ(file->modified, 1'000'000'007);
    // The mode holds the permission bits and the file type together, so each half is masked out
    // and checked alone.
    EXPECT_EQ(file->mode & 07777, 0640u);
    EXPECT_EQ(file->mode & S_IFMT, static_cast<std::uint32_t>(S_IFREG));
    EXPECT_TRUE(file->longName.find("file.txt") != std::string::npos);

    const SftpEntry* sub = Find("sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->kind, SftpEntry::Kind::Directory);
    EXPECT_EQ(sub->modified, 2'000'000'011);

    ASSERT_TRUE(Find(odd)) << "the name's bytes as the server sent them";
    EXPECT_EQ(Find(odd)->size, 1);

    // A link is listed as a link whatever it leads to, and the kind of its target is kept apart in
    // targetKind. A target that cannot be found leaves the link in the listing with Other, and the
    // listing as a whole still succeeds.
    struct Link {
        const char* name;
        const char* target;
        SftpEntry::Kind targetKind;
    } links[] = {
        {"to-sub", "sub", SftpEntry::Kind::Directory},
        {"to-file", "file.txt", SftpEntry::Kind::File},
        {"dangling", "nowhere", SftpEntry::Kind::Other},
    };
    for (const Link& row : links) {
        SCOPED_TRACE(row.name);
        const SftpEntry* link = Find(row.name);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->kind, SftpEntry::Kind::Link);
        EXPECT_EQ(link->linkTarget, row.target);
        EXPECT_EQ(link->targetKind, row.targetKind);
    }
}

TEST_F(SftpRequestsTest, ManyEntriesInSeveralReplies) {
    // More names than one reply carries, so the listing has to go on asking until the server says
    // there are no more. Stopping after the first reply would give a smaller count.
    constexpr int kFiles = 1500;
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(WriteWholeFile(folder_ + "/f" + std::to_string(i), ""));
    Connection().ListDirectory();
    ASSERT_TRUE(Done()) << session_->Transcript();
    EXPECT_EQ(Connection().Listing().size(), static_cast<std::size_t>(kFiles));
}

TEST_F(SftpRequestsTest, ChangeFolder) {
    std::filesystem::create_directories(folder_ + "/a/b");
    ASSERT_TRUE(WriteWholeFile(folder_ + "/plain", "x"));
    struct Case {
        const char* name;
        bool ok;
        std::string expected; // the folder afterwards
        SftpError error;
    } cases[] = {
        {"a/b", true, folder_ + "/a/b", SftpError::None},
        {"..", true, folder_ + "/a", SftpError::None},
        {"../a/./b/../..", true, folder_, SftpError::None},
        {"missing", false, folder_, SftpError::NoSuchFile},
        {"plain", false, folder_, SftpError::NotADirectory},
    };
    // The rows depend on their order, as each starts in the folder the one before it left. The
    // third starts in a: ".." leads to folder_, "a/./b" down to a/b, and "../.." back up to
    // folder_. The two refused rows then have to leave the session in folder_.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Connection().ChangeDirectory(row.name);
        ASSERT_TRUE(session_->AwaitCompletion());
        EXPECT_EQ(Connection().Success(), row.ok) << session_->Transcript();
        EXPECT_EQ(Connection().CurrentDirectory(), row.expected);
        EXPECT_EQ(Connection().LastError(), row.error);
        // A refused change ends with the same completion as a successful one, so the name alone
        // does not tell how it went; Success() does.
        EXPECT_EQ(session_->completions.back(), "DirectoryChanged");
    }
    // An absolute path is taken as it is, and the change works right after two refusals.
    Connection().ChangeDirectory(folder_ + "/a");
    ASSERT_TRUE(Done());
    EXPECT_EQ(Connection().CurrentDirectory(), folder_ + "/a");
}

// Each step builds on the one before: the new folder receives the renamed file, the file is
// deleted there, and the folder can then go.
TEST_F(SftpRequestsTest, MakeRenameRemove) {
    Connection().MakeDirectory("made");
    ASSERT_TRUE(Done()) << session_->Transcript();
    EXPECT_TRUE(IsDirectory(folder_ + "/made"));
    EXPECT_EQ(session_->completions.back(), "DirectoryCreated");

    ASSERT_TRUE(WriteWholeFile(folder_ + "/old", "bytes"));
    Server().GiveToServer(folder_ + "/old");
    // Both names are relative to the current folder, and the new one lies in another folder, so
    // this is a move as well as a rename.
    Connection().RenameFile("old", "made/new");
    ASSERT_TRUE(Done()) << session_->Transcript();
    EXPECT_EQ(ReadWholeFile(folder_ + "/made/new"), "bytes");
    EXPECT_EQ(session_->completions.back(), "FileRenamed");

    Connection().DeleteFile("made/new");
    ASSERT_TRUE(Done()) << session_->Transcript();
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/made/new"));
    EXPECT_EQ(session_->completions.back(), "FileDeleted");

    // The server removes only an empty folder, so this must follow the deletion of made/new.
    Connection().RemoveDirectory("made");
    ASSERT_TRUE(Done()) << session_->Transcript();
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/made"));
    EXPECT_EQ(session_->completions.back(), "DirectoryDeleted");
}

// The server's refusals end the request in words; the session goes on and says nothing as an error.
TEST_F(SftpRequestsTest, RefusalsInWords) {
    std::filesystem::create_directories(folder_ + "/full/inner");
    std::filesystem::create_directories(folder_ + "/locked");
    // The file goes in before the folder loses its write permission, since nothing can be created
    // there afterwards. Deleting it needs write permission on the folder, not on the file.
    ASSERT_TRUE(WriteWholeFile(folder_ + "/locked/kept", "x"));
    ::chmod((folder_ + "/locked").c_str(), 0555);
    ASSERT_TRUE(WriteWholeFile(folder_ + "/taken", "x"));
    // SFTP version 3 has no status for a folder that is not empty or a name already in use. Both
    // arrive as a plain failure, so the connection's text has to say what was tried or on which
    // name.
    struct Case {
        const char* name;
        std::function<void(SftpConnection&)> request;
        SftpError error;
        const char* words;
    } cases[] = {
        {"remove missing", [](SftpConnection& c) { c.DeleteFile("gone"); }, SftpError::NoSuchFile,
         "No such file"},
        {"remove folder not empty", [](SftpConnection& c) { c.RemoveDirectory("full"); },
         SftpError::RemoteFailure, "remove folder"},
        {"make in locked", [](SftpConnection& c) { c.MakeDirectory("locked/new"); },
         SftpError::PermissionDenied, "Permission denied"},
        {"remove in locked", [](SftpConnection& c) { c.DeleteFile("locked/kept"); },
         SftpError::PermissionDenied, "Permission denied"},
        {"make existing", [](SftpConnection& c) { c.MakeDirectory("taken"); }, SftpError::RemoteFailure,
         "taken"},
        {"rename missing", [](SftpConnection& c) { c.RenameFile("gone", "other"); }, SftpError::NoSuchFile,
         "rename"},
        {"list missing folder", [](SftpConnection& c) { c.ListDirectory(); }, SftpError::NoSuchFile,
         "No such file"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // ListDirectory() takes no name and lists the current folder, so the session enters a
        // folder that is then removed behind its back. This row has to stay last: the relative
        // names of any row after it would start from a folder that is gone.
        if (std::string(row.name) == "list missing folder") {
            std::filesystem::create_directories(folder_ + "/short-lived");
            Connection().ChangeDirectory("short-lived");
            ASSERT_TRUE(Done());
            std::filesystem::remove(folder_ + "/short-lived");
        }
        row.request(Connection());
        ASSERT_TRUE(session_->AwaitCompletion());
        EXPECT_FALSE(Connection().Success());
        EXPECT_EQ(Connection().LastError(), row.error) << session_->Transcript();
        EXPECT_NE(Connection().LastErrorText().find(row.words), std::string::npos)
            << Connection().LastErrorText();
        EXPECT_TRUE(session_->errors.empty());
        EXPECT_TRUE(Connection().Connected());
    }
}

TEST_F(SftpRequestsTest, BusyAndDisconnectedRequestsAreRefusedAtOnce) {
    // The call returns before the listing is done, because its replies are read only when the
    // event loop runs. The next request therefore surely meets a running one.
    Connection().ListDirectory();
    Connection().MakeDirectory("second"); // refused: the listing runs
    // The result must still be the listing's: the refused request may neither end it nor put its
    // own failure in its place.
    ASSERT_TRUE(Done());
    EXPECT_EQ(session_->completions.back(), "ListingDone");
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/second"));
    Connection().Quit();
    ASSERT_TRUE(session_->AwaitQuit());
    // The count is taken after the session's end, so that it covers everything announced up to
    // then.
    const std::size_t completions = session_->completions.size();
    Connection().ListDirectory();
    // A completion that was posted for later would arrive here. A refused request announces none,
    // so waiting for one after such a call would only run into the timeout.
    EXPECT_TRUE(HandlePostedEvents());
    EXPECT_EQ(session_->completions.size(), completions);
    EXPECT_FALSE(Connection().Success());
}

} // namespace
} // namespace lumo::test
