// The transfer queue against a fake engine and window: the sets, the decisions, the tree steps and the
// log, step by step, with the local side on a real scratch directory.
#include "session/transfer_queue.h"
#include "tests/session/fake_transfer_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

#include <algorithm>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

// Table rows print as what they hold.
void PrintTo(const TransferItem& item, std::ostream* out) {
    *out << (item.isDirectory ? "directory " : "file ") << testing::PrintToString(item.name);
}

} // namespace lumo

namespace lumo::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// With Dir, this keeps selections readable: the two differ in the isDirectory flag alone.
TransferItem File(const std::string& name) {
    return {name, false};
}

TransferItem Dir(const std::string& name) {
    return {name, true};
}

// The queue under test stands between a real local directory and a fake host that plays both the
// engine and the window. Operations sent to the engine are held until the test completes them,
// which lets a test stop a set at a chosen step. What the queue asked for is read back from the
// host's list of calls, where the scratch directory is written as "~".
class TransferQueueTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(local_.Create("lumo-queue-", &error)) << error;
        host_ = std::make_unique<FakeTransferHost>(local_.Path());
        // The same object is passed twice, once for each of the two roles the queue talks to. This
        // puts the engine's and the window's calls into one list, so tests can check the order
        // between them.
        queue_ = std::make_unique<TransferQueue>(*host_, *host_);
        host_->AddRemoteDirectory("/r");
    }

    // Faults noted by the host fail the test here, so single tests need not ask for them.
    void TearDown() override { EXPECT_THAT(host_->Faults(), IsEmpty()); }

    std::string Local(const std::string& name) const { return local_.Path() + "/" + name; }
    void WriteLocal(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(WriteWholeFile(Local(name), bytes)) << name;
    }
    void MakeLocalDir(const std::string& name) { ASSERT_EQ(::mkdir(Local(name).c_str(), 0755), 0) << name; }
    // Gives no value when the file cannot be read, which tests use to show that a file does not
    // exist. An empty file gives an empty string instead.
    std::optional<std::string> LocalBytes(const std::string& name) const {
        return ReadWholeFile(Local(name));
    }

    // A set from the scratch directory to /r, or back, shown in the panes as a user would start it, then
    // run until the engine has nothing left to do.
    void Upload(const std::vector<TransferItem>& selection) {
        // Showing the directory comes first: the queue takes the remote base from the current
        // directory and finds existing upload targets in what the pane lists. Answers to expected
        // questions have to be queued before this call, because the run does not return until the
        // set is over.
        host_->ShowRemoteDirectory("/r");
        queue_->StartUpload(local_.Path(), selection);
        host_->RunToEnd(*queue_);
    }
    void Download(const std::vector<TransferItem>& selection) {
        host_->ShowRemoteDirectory("/r");
        queue_->StartDownload(selection, local_.Path());
        host_->RunToEnd(*queue_);
    }

    // Running alone is not enough: a set that ended but left entries behind would carry them into
    // the next one.
    void ExpectSetOver() {
        EXPECT_FALSE(queue_->Running());
        EXPECT_THAT(queue_->Files(), IsEmpty());
        EXPECT_THAT(queue_->Directories(), IsEmpty());
    }

    // The progress dialog was closed after it was last opened.
    bool ProgressClosed() const {
        const std::vector<std::string>& calls = host_->Calls();
        // Both searches run backwards, so the smaller iterator is the later call. For
        // OpenProgress, LIST, CloseProgress the close is found at step 0 and the open at step 2,
        // and 0 < 2 means closed. With no close at all the search ends at rend and the answer is
        // false.
        const auto opened = std::find(calls.rbegin(), calls.rend(), "OpenProgress");
        const auto closed = std::find(calls.rbegin(), calls.rend(), "CloseProgress");
        return closed != calls.rend() && closed < opened;
    }

    // Members are destroyed in reverse order: first the queue, which holds references to the host,
    // then the host, then the directory both work on.
    TempDir local_;
    std::unique_ptr<FakeTransferHost> host_;
    std::unique_ptr<TransferQueue> queue_;
};

// ---- Forming a set

TEST_F(TransferQueueTest, NothingSelectedDoesNothing) {
    // An empty selection must not even open the progress dialog, for no completion would ever come
    // to close it.
    queue_->StartUpload(local_.Path(), {});
    queue_->StartDownload({}, local_.Path());
    EXPECT_THAT(host_->Calls(), IsEmpty());
}

TEST_F(TransferQueueTest, UploadOfTwoFilesInOrder) {
    WriteLocal("a.txt", "aaa");
    WriteLocal("b.txt", "bbbb");
    // Two files make one start line, for the first file of the set. The closing LIST shows the new
    // files in the remote pane, and the pane stays busy until that listing is in.
    Upload({File("a.txt"), File("b.txt")});
    // The pane is busy from the start of the set to the listing that ends it.
    EXPECT_THAT(host_->Calls(),
                ElementsAre("OpenProgress", "BeginPaneBusy", "Log Starting transfer of a.txt",
                            "STOR ~/a.txt > /r/a.txt", "FileDone", "STOR ~/b.txt > /r/b.txt", "FileDone",
                            "CloseProgress", "LIST", "EndPaneBusy", "ClearAppBusy"));
    EXPECT_EQ(host_->RemoteBytes("/r/a.txt"), "aaa");
    EXPECT_EQ(host_->RemoteBytes("/r/b.txt"), "bbbb");
    ExpectSetOver();
}

TEST_F(TransferQueueTest, DownloadOfTwoFilesInOrder) {
    host_->AddRemoteFile("/r/x", "xx");
    host_->AddRemoteFile("/r/y", "yyy");
    // Unlike an upload, a download leaves the remote directory as it was, so no closing LIST
    // follows and the pane is released by the queue itself. Each file from the second on gets an
    // indented start line.
    Download({File("x"), File("y")});
    EXPECT_THAT(host_->Calls(),
                ElementsAre("OpenProgress", "BeginPaneBusy", "Log Starting transfer of x", "RETR /r/x > ~/x",
                            "LocalEntryChanged ~/x", "ClearAppBusy", "FileDone",
                            "Log   Starting transfer of y", "RETR /r/y > ~/y", "LocalEntryChanged ~/y",
                            "ClearAppBusy", "FileDone", "EndPaneBusy", "CloseProgress"));
    EXPECT_EQ(LocalBytes("x"), "xx");
    EXPECT_EQ(LocalBytes("y"), "yyy");
    ExpectSetOver();
}

// Joining paths has edge cases at both ends: "/" and "x" must give "/x" and not "//x", a local
// path that already ends in a slash gets no second one, and an empty remote directory counts as
// the root.
TEST_F(TransferQueueTest, RemoteBaseOfTheRootAndOfAnEmptyDirectory) {
    host_->AddRemoteFile("/x", "x");
    host_->ShowRemoteDirectory("/");
    queue_->StartDownload({File("x")}, local_.Path() + "/");
    // Looked at right after the start, while the first operation is still held, so the path is
    // checked as it was sent.
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("RETR /x > ~/x"));
    host_->RunToEnd(*queue_);

    WriteLocal("up", "u");
    host_->ClearCalls();
    host_->SetCurrentDirectory(""); // the engine's record before anything was listed
    queue_->StartUpload(local_.Path(), {File("up")});
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("STOR ~/up > /up"));
}

// The first set is held at its RETR, so the queue is running when the other two starts come. Both
// have to return without a call: a second set would mix its entries with those of the first.
TEST_F(TransferQueueTest, ANewSetWhileOneRunsIsRefused) {
    host_->AddRemoteFile("/r/x", "x");
    WriteLocal("a", "a");
    host_->ShowRemoteDirectory("/r");
    queue_->StartDownload({File("x")}, local_.Path());
    host_->ClearCalls();
    queue_->StartUpload(local_.Path(), {File("a")});
    queue_->StartDownload({File("x")}, local_.Path());
    EXPECT_THAT(host_->Calls(), IsEmpty());
}

// ---- The existing-target decision

struct ListedTargetCase {
    const char* name;
    // The one entry that /r holds before the upload of a.txt and b.txt.
    TransferItem remoteEntry;
    bool asks;
};

void PrintTo(const ListedTargetCase& row, std::ostream* out) {
    *out << row.name;
}

// Uses the same scratch directory and host as the plain tests, with one table row per run.
class UploadTargetTest : public TransferQueueTest, public testing::WithParamInterface<ListedTargetCase> {};

// Only a file of the remote pane with exactly the target's name counts as an existing target.
TEST_P(UploadTargetTest, AsksOnlyAboutAListedFileOfTheSameName) {
    const ListedTargetCase& row = GetParam();
    if (row.remoteEntry.isDirectory)
        host_->AddRemoteDirectory("/r/" + row.remoteEntry.name);
    else
        host_->AddRemoteFile("/r/" + row.remoteEntry.name, "old");
    // a.txt has no counterpart in any row, so it has to go without a question each time. It also
    // shows that an existing target is looked up per file and not once for the set.
    WriteLocal("a.txt", "a");
    WriteLocal("b.txt", "b");
    if (row.asks)
        host_->AnswerNext(TOverwriteChoice::ocOverwrite);
    Upload({File("a.txt"), File("b.txt")});
    if (row.asks) {
        EXPECT_THAT(host_->Questions(), ElementsAre("/r/b.txt"));
        EXPECT_EQ(host_->RemoteBytes("/r/b.txt"), "b");
    } else {
        EXPECT_THAT(host_->Questions(), IsEmpty());
    }
    EXPECT_THAT(host_->Calls(), Contains("STOR ~/a.txt > /r/a.txt"));
}

// Remote names are compared with case, so B.TXT is another file. A directory named b.txt is no
// file to be replaced, so the upload is tried without a question.
INSTANTIATE_TEST_SUITE_P(Rows, UploadTargetTest,
                         testing::Values(ListedTargetCase{"SameName", File("b.txt"), true},
                                         ListedTargetCase{"OtherCase", File("B.TXT"), false},
                                         ListedTargetCase{"DirectoryOfThatName", Dir("b.txt"), false}),
                         [](const auto& row) { return std::string(row.param.name); });

// The question names the side that is written to: a local path here, a remote one for uploads.
TEST_F(TransferQueueTest, DownloadAsksWithTheLocalTargetPath) {
    host_->AddRemoteFile("/r/x", "new");
    WriteLocal("x", "old");
    host_->AnswerNext(TOverwriteChoice::ocOverwrite);
    Download({File("x")});
    EXPECT_THAT(host_->Questions(), ElementsAre("~/x"));
    EXPECT_EQ(LocalBytes("x"), "new");
}

// One dialogue about three files. The answers are used up in order, one per question, so a row
// with fewer answers than files shows which answers settle more than one file.
struct AnswerCase {
    const char* name;
    std::vector<std::pair<TOverwriteChoice, std::string>> answers; // Save as: the new name in the scratch dir
    // Engine calls in full and in order, with the local name each file is written to.
    std::vector<std::string> retrieved;
    int questions;
};

void PrintTo(const AnswerCase& row, std::ostream* out) {
    *out << row.name;
}

class DownloadAnswerTest : public TransferQueueTest, public testing::WithParamInterface<AnswerCase> {};

// Three files whose local targets all exist; the answers decide what is fetched where.
TEST_P(DownloadAnswerTest, AnswersDecideWhatIsFetched) {
    const AnswerCase& row = GetParam();
    // "new" is the beginning of "new x1", "new x2" and "new x3". The row that resumes needs this,
    // as a copy with other contents would be refused and asked about again.
    for (const char* name : {"x1", "x2", "x3"}) {
        host_->AddRemoteFile(std::string("/r/") + name, std::string("new ") + name);
        WriteLocal(name, "new"); // a partial copy, which Resume may continue
    }
    // An empty name has to stay empty: Local would turn it into the path of the scratch directory.
    for (const auto& [choice, newName] : row.answers)
        host_->AnswerNext(choice, newName.empty() ? "" : Local(newName));
    Download({File("x1"), File("x2"), File("x3")});

    // All engine calls are taken, not just the downloads, so an operation that no answer called
    // for fails the row as well.
    std::vector<std::string> retrieved;
    for (const std::string& call : host_->EngineCalls())
        retrieved.push_back(call);
    EXPECT_THAT(retrieved, ElementsAreArray(row.retrieved));
    EXPECT_EQ(static_cast<int>(host_->Questions().size()), row.questions);
    EXPECT_TRUE(ProgressClosed());
    // Exactly once in each row, also where nothing was fetched or the set was cancelled: a second
    // release would free a pane that something else may hold by then.
    EXPECT_EQ(host_->Count("EndPaneBusy"), 1);
    ExpectSetOver();
}

using C = TOverwriteChoice;
// The local name shows how an answer works. Overwrite and All write to a part beside the old file,
// Save as writes to a free name directly, and Resume goes on in the existing file. All settles the
// current file and those after it, so one answer covers three files. Skip passes over one file,
// while Cancel drops the current file and all that follow: x3 is not fetched after a Cancel at x2.
INSTANTIATE_TEST_SUITE_P(
    Rows, DownloadAnswerTest,
    testing::Values(AnswerCase{"OverwriteEach",
                               {{C::ocOverwrite, ""}, {C::ocOverwrite, ""}, {C::ocOverwrite, ""}},
                               {"RETR /r/x1 > ~/x1.part", "RETR /r/x2 > ~/x2.part", "RETR /r/x3 > ~/x3.part"},
                               3},
                    AnswerCase{"AllAtTheFirst",
                               {{C::ocAll, ""}},
                               {"RETR /r/x1 > ~/x1.part", "RETR /r/x2 > ~/x2.part", "RETR /r/x3 > ~/x3.part"},
                               1},
                    AnswerCase{"AllAtTheSecond",
                               {{C::ocOverwrite, ""}, {C::ocAll, ""}},
                               {"RETR /r/x1 > ~/x1.part", "RETR /r/x2 > ~/x2.part", "RETR /r/x3 > ~/x3.part"},
                               2},
                    AnswerCase{"SkipTheFirst",
                               {{C::ocSkip, ""}, {C::ocOverwrite, ""}, {C::ocOverwrite, ""}},
                               {"RETR /r/x2 > ~/x2.part", "RETR /r/x3 > ~/x3.part"},
                               3},
                    AnswerCase{"SkipAll", {{C::ocSkip, ""}, {C::ocSkip, ""}, {C::ocSkip, ""}}, {}, 3},
                    AnswerCase{"CancelBeforeTheSecond",
                               {{C::ocOverwrite, ""}, {C::ocCancel, ""}},
                               {"RETR /r/x1 > ~/x1.part"},
                               2},
                    AnswerCase{"CancelAtOnce", {{C::ocCancel, ""}}, {}, 1},
                    AnswerCase{"SaveAsTheSecond",
                               {{C::ocOverwrite, ""}, {C::ocSaveAs, "saved"}, {C::ocOverwrite, ""}},
                               {"RETR /r/x1 > ~/x1.part", "RETR /r/x2 > ~/saved", "RETR /r/x3 > ~/x3.part"},
                               3},
                    AnswerCase{
                        "ResumeTheSecond",
                        {{C::ocOverwrite, ""}, {C::ocResume, ""}, {C::ocOverwrite, ""}},
                        {"RETR /r/x1 > ~/x1.part", "RETR /r/x2 > ~/x2 (resume)", "RETR /r/x3 > ~/x3.part"},
                        3}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- "If newer"

// The other side's time of each file, against the local copy's: a minute later, earlier, the same, none.
enum class Age { Newer, Older, Same, Unknown };

// One run over the files a, b, c and d, whose times relative to their targets are the same in each
// row. Rows differ in the direction and in the answers.
struct NewerCase {
    const char* name;
    bool upload;
    std::vector<TOverwriteChoice> answers;
    std::vector<std::string> transferred; // the engine calls
    std::vector<std::string> skipped;     // the files the log names as left because they are not newer
    int questions;
    // What the queue reports once the set is over: true in the rows that answered "All if newer",
    // false in those that answered file by file.
    bool allNewerAfter;
};

void PrintTo(const NewerCase& row, std::ostream* out) {
    *out << row.name;
}

// Adds a table row to the common scratch directory and host, as the other parameterized tests do.
class NewerAnswerTest : public TransferQueueTest, public testing::WithParamInterface<NewerCase> {};

// Four files whose targets all exist: "newer" comes from the side that sends. A time that is unknown on
// either side is never decided: "If newer" skips that file, and after "All if newer" it is asked about.
TEST_P(NewerAnswerTest, ReplacesOnlyByANewerFileAndAsksWhereATimeIsUnknown) {
    const NewerCase& row = GetParam();
    constexpr std::time_t kLocalTime = 1'700'000'000;
    // The local minute comes from the same function that turns a file time into facts, so the
    // times set for the remote side are in the same terms in whatever time zone the test runs.
    const std::int64_t localMinute = *LocalTimeFacts(0, kLocalTime).minute;
    const std::vector<std::pair<std::string, Age>> files = {
        {"a", Age::Newer}, {"b", Age::Older}, {"c", Age::Same}, {"d", Age::Unknown}};
    for (const auto& [name, age] : files) {
        host_->AddRemoteFile("/r/" + name, "remote " + name);
        WriteLocal(name, "local " + name);
        const timespec times[2] = {{kLocalTime, 0}, {kLocalTime, 0}};
        // Has to follow the write, which would set the time to now. Access and modification time
        // get the same value, so it does not matter which of the two is read.
        ASSERT_EQ(::utimensat(AT_FDCWD, Local(name).c_str(), times, 0), 0);
        // The side that sends is the newer one for "Newer".
        const std::int64_t later = row.upload ? -1 : 1;
        // The minute starts out without a value, and for d it stays so: that is what an unknown
        // time looks like to the queue.
        FileFacts remote{7, std::nullopt, ""};
        if (age == Age::Newer)
            remote.minute = localMinute + later;
        else if (age == Age::Older)
            remote.minute = localMinute - later;
        else if (age == Age::Same)
            remote.minute = localMinute;
        host_->SetRemoteFacts(name, remote);
    }
    for (const TOverwriteChoice answer : row.answers)
        host_->AnswerNext(answer);
    if (row.upload)
        Upload({File("a"), File("b"), File("c"), File("d")});
    else
        Download({File("a"), File("b"), File("c"), File("d")});

    EXPECT_THAT(host_->EngineCalls(), ElementsAreArray(row.transferred));
    EXPECT_EQ(static_cast<int>(host_->Questions().size()), row.questions);
    // Picks the two log lines that explain a decision by time. A file the user skipped is not
    // among them, so d is missing from the list in the row that answers Skip for it.
    std::vector<std::string> skipped;
    for (const std::string& line : host_->LogLines()) {
        if (line.find("is not older") != std::string::npos || line.find("is unknown") != std::string::npos)
            skipped.push_back(line);
    }
    EXPECT_THAT(skipped, ElementsAreArray(row.skipped));
    // The answer can still be read after the set has ended.
    EXPECT_EQ(queue_->OverwriteNewer(), row.allNewerAfter);
    // front() on an empty list is undefined, so a run without a question has to stop here.
    ASSERT_FALSE(host_->Conflicts().empty());
    // The question about "a" shows the local file's stat and the listing's facts.
    const TransferConflict& first = host_->Conflicts().front();
    // Source and target swap with the direction, while the local and the remote side keep their
    // expected values.
    const FileFacts& local = row.upload ? first.source : first.target;
    const FileFacts& remote = row.upload ? first.target : first.source;
    EXPECT_EQ(local.size, static_cast<std::int64_t>(std::string("local a").size()));
    EXPECT_EQ(local.minute, localMinute);
    // The text depends on the time zone, so only its length is compared: 16 characters.
    EXPECT_EQ(local.dateText.size(), std::string("2023-11-14 22:13").size()) << local.dateText;
    // The first question is about a, the newer one, so the remote minute is one above the local
    // one for a download and one below it for an upload.
    EXPECT_EQ(remote.minute, localMinute + (row.upload ? -1 : 1));
    EXPECT_TRUE(ProgressClosed());
    ExpectSetOver();
}

// The wording covers equal times too: c has the same minute as its target, so it is "not older"
// and skipped with the same words as b.
const std::string kOlderB = ": it is not older than the file that would replace it";
const std::string kUnknownD = ": its time or that of the file that would replace it is unknown";

// A single "If newer" decides its own file, so four files take four answers. "All if newer"
// settles a, b and c with one answer and leaves d to a second question, hence 2. In the last row a
// is sent, b is skipped as older, c is sent because Overwrite ignores times, and d is skipped as
// unknown. Upload rows end in LIST because something was sent.
INSTANTIATE_TEST_SUITE_P(Rows, NewerAnswerTest,
                         testing::Values(NewerCase{"DownloadIfNewerEach",
                                                   false,
                                                   {C::ocNewer, C::ocNewer, C::ocNewer, C::ocNewer},
                                                   {"RETR /r/a > ~/a.part"},
                                                   {"Skipped ~/b" + kOlderB, "Skipped ~/c" + kOlderB,
                                                    "Skipped ~/d" + kUnknownD},
                                                   4,
                                                   false},
                                         NewerCase{"DownloadAllIfNewerAsksOnlyAboutTheUnknown",
                                                   false,
                                                   {C::ocAllNewer, C::ocOverwrite},
                                                   {"RETR /r/a > ~/a.part", "RETR /r/d > ~/d.part"},
                                                   {"Skipped ~/b" + kOlderB, "Skipped ~/c" + kOlderB},
                                                   2,
                                                   true},
                                         NewerCase{"DownloadAllIfNewerThenSkipTheUnknown",
                                                   false,
                                                   {C::ocAllNewer, C::ocSkip},
                                                   {"RETR /r/a > ~/a.part"},
                                                   {"Skipped ~/b" + kOlderB, "Skipped ~/c" + kOlderB},
                                                   2,
                                                   true},
                                         NewerCase{"UploadAllIfNewer",
                                                   true,
                                                   {C::ocAllNewer, C::ocOverwrite},
                                                   {"STOR ~/a > /r/a", "STOR ~/d > /r/d", "LIST"},
                                                   {"Skipped /r/b" + kOlderB, "Skipped /r/c" + kOlderB},
                                                   2,
                                                   true},
                                         NewerCase{"UploadIfNewerThenOverwrite",
                                                   true,
                                                   {C::ocNewer, C::ocNewer, C::ocOverwrite, C::ocNewer},
                                                   {"STOR ~/a > /r/a", "STOR ~/c > /r/c", "LIST"},
                                                   {"Skipped /r/b" + kOlderB, "Skipped /r/d" + kUnknownD},
                                                   4,
                                                   false}),
                         [](const auto& row) { return std::string(row.param.name); });

// A name given in Save as is checked like any other target, so an existing file is not replaced by
// way of a new name. The chain here is x, then elsewhere, then free, which does not exist and is
// written without a further question.
TEST_F(TransferQueueTest, SaveAsToANameThatExistsAsksAboutThatNameToo) {
    host_->AddRemoteFile("/r/x", "new");
    WriteLocal("x", "old");
    WriteLocal("elsewhere", "also old");
    host_->AnswerNext(TOverwriteChoice::ocSaveAs, Local("elsewhere"));
    host_->AnswerNext(TOverwriteChoice::ocSaveAs, Local("free"));
    Download({File("x")});
    EXPECT_THAT(host_->Questions(), ElementsAre("~/x", "~/elsewhere"));
    EXPECT_EQ(LocalBytes("free"), "new");
    EXPECT_EQ(LocalBytes("elsewhere"), "also old");
    EXPECT_EQ(LocalBytes("x"), "old");
}

// The second answer belongs to the name asked about last. Overwrite therefore replaces elsewhere,
// and x, the first target, keeps its contents.
TEST_F(TransferQueueTest, SaveAsToANameThatExistsCanStillReplaceIt) {
    host_->AddRemoteFile("/r/x", "new");
    WriteLocal("x", "old");
    WriteLocal("elsewhere", "also old");
    host_->AnswerNext(TOverwriteChoice::ocSaveAs, Local("elsewhere"));
    host_->AnswerNext(TOverwriteChoice::ocOverwrite);
    Download({File("x")});
    EXPECT_THAT(host_->Questions(), ElementsAre("~/x", "~/elsewhere"));
    EXPECT_EQ(LocalBytes("elsewhere"), "new");
    EXPECT_EQ(LocalBytes("x"), "old");
}

TEST_F(TransferQueueTest, SkipOfTheOnlyFileEndsTheSet) {
    host_->AddRemoteFile("/r/x", "new");
    WriteLocal("x", "old");
    host_->AnswerNext(TOverwriteChoice::ocSkip);
    Download({File("x")});
    // The question comes after the dialog has opened, so ending the set has to take the dialog
    // down again. CloseProgress arrives twice on this path. No engine operation was started, hence
    // no ClearAppBusy.
    EXPECT_THAT(host_->Calls(), ElementsAre("OpenProgress", "BeginPaneBusy", "Ask ~/x", "CloseProgress",
                                            "EndPaneBusy", "CloseProgress"));
    ExpectSetOver();
}

TEST_F(TransferQueueTest, CancelOfAnUploadEmptiesTheListsAndRefreshesAfterAFile) {
    for (const char* name : {"a", "b", "c"}) {
        WriteLocal(name, name);
        host_->AddRemoteFile(std::string("/r/") + name, "old");
    }
    host_->AnswerNext(TOverwriteChoice::ocOverwrite);
    // Cancel comes at b, after a has been sent. b, c and the directory D are all dropped, and the
    // LIST still follows because a changed the remote directory.
    host_->AnswerNext(TOverwriteChoice::ocCancel);
    MakeLocalDir("D");
    Upload({File("a"), File("b"), File("c"), Dir("D")});
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("STOR ~/a > /r/a", "LIST"));
    EXPECT_EQ(host_->RemoteBytes("/r/b"), "old");
    ExpectSetOver();
}

// The flag outlives its set, as the check after the first download shows, and the start of the
// next set has to reset it. Otherwise D/y would be replaced without a question.
TEST_F(TransferQueueTest, AllHoldsForOneSetOnly) {
    for (const char* name : {"x1", "x2"}) {
        host_->AddRemoteFile(std::string("/r/") + name, "new");
        WriteLocal(name, "old");
    }
    host_->AddRemoteFile("/r/D/y", "new");
    MakeLocalDir("D");
    WriteLocal("D/y", "old");
    host_->AnswerNext(TOverwriteChoice::ocAll);
    Download({File("x1"), File("x2")});
    EXPECT_THAT(host_->Questions(), ElementsAre("~/x1"));
    EXPECT_TRUE(queue_->OverwriteAll());

    // Clears the questions of the first set too, so the check below sees those of the second set
    // alone.
    host_->ClearCalls();
    host_->AnswerNext(TOverwriteChoice::ocOverwrite);
    Download({Dir("D")});
    EXPECT_THAT(host_->Questions(), ElementsAre("~/D/y"));
    EXPECT_EQ(LocalBytes("D/y"), "new");
}

// ---- Log lines

TEST_F(TransferQueueTest, UploadLogsOneStartLineAndACompletionLinePerFile) {
    WriteLocal("a", std::string(3000, 'a'));
    WriteLocal("b", std::string(3000, 'b'));
    // 3000 bytes in 1500 ms are 2000 bytes a second, logged as 2K. The start line comes once for
    // the two files, the completion line for each of them.
    host_->SetTransferTime(1500);
    Upload({File("a"), File("b")});
    EXPECT_THAT(host_->LogLines(), ElementsAre("Starting transfer of a",
                                               "3000 bytes transferred in 1.500 seconds (2K per second)",
                                               "3000 bytes transferred in 1.500 seconds (2K per second)"));
}

// The first half leaves the transfer time at zero, for which there is no rate to give. The second
// half uses a time that would give an upload its line, so the direction alone makes the
// difference.
TEST_F(TransferQueueTest, NoCompletionLineForATimeOfZeroNorForADownload) {
    WriteLocal("a", "aaa");
    Upload({File("a")});
    EXPECT_THAT(host_->LogLines(), ElementsAre("Starting transfer of a"));

    host_->ClearCalls();
    host_->AddRemoteFile("/r/x", std::string(3000, 'x'));
    host_->SetTransferTime(1500);
    Download({File("x")});
    EXPECT_THAT(host_->LogLines(), ElementsAre("Starting transfer of x"));
}

TEST_F(TransferQueueTest, TheFirstFileOfEachUploadedDirectoryIsIndented) {
    MakeLocalDir("D");
    MakeLocalDir("D/S");
    WriteLocal("top", "t");
    WriteLocal("D/f1", "1");
    WriteLocal("D/f2", "2");
    WriteLocal("D/S/g", "g");
    // Each directory logs that it waits for a listing, then the start of its first file, indented.
    // f2 comes second in D and has no line; top is the first file of the set and is not indented.
    Upload({File("top"), Dir("D")});
    EXPECT_THAT(host_->LogLines(), ElementsAre("Starting transfer of top", "Waiting for directory listing",
                                               "  Starting transfer of f1", "Waiting for directory listing",
                                               "  Starting transfer of g"));
}

// ---- Directory downloads

TEST_F(TransferQueueTest, TreeDownloadGoesBreadthFirst) {
    host_->AddRemoteFile("/r/x", "x");
    host_->AddRemoteFile("/r/D/f", "f");
    host_->AddRemoteFile("/r/D/S/g", "g");
    // D is listed and its own file f is fetched before S is entered. Selected files go before any
    // directory, so x comes first, while the starting directory is still current.
    Download({File("x"), Dir("D")});
    EXPECT_THAT(host_->EngineCalls(),
                ElementsAre("RETR /r/x > ~/x", "CWD /r/D", "LIST", "RETR /r/D/f > ~/D/f", "CWD /r/D/S",
                            "LIST", "RETR /r/D/S/g > ~/D/S/g"));
    EXPECT_THAT(host_->LogLines(), ElementsAre("Starting transfer of x", "Waiting for directory listing",
                                               "  Starting transfer of f", "Waiting for directory listing",
                                               "  Starting transfer of g"));
    EXPECT_EQ(LocalBytes("D/S/g"), "g");
    // A download ends with its dialog closed and without a LIST, even though the engine is now in
    // /r/D/S.
    EXPECT_EQ(host_->Calls().back(), "CloseProgress");
    ExpectSetOver();
}

// Directories wait in line, and those found in a listing go to its end. Listing D1 adds D1/A
// behind D2, so the order is D1, D2, D1/A.
TEST_F(TransferQueueTest, SecondSelectedDirectoryBeforeTheSubdirectoriesOfTheFirst) {
    host_->AddRemoteFile("/r/D1/A/a", "a");
    host_->AddRemoteFile("/r/D2/b", "b");
    Download({Dir("D1"), Dir("D2")});
    EXPECT_THAT(host_->EngineCalls(),
                ElementsAre("CWD /r/D1", "LIST", "CWD /r/D2", "LIST", "RETR /r/D2/b > ~/D2/b", "CWD /r/D1/A",
                            "LIST", "RETR /r/D1/A/a > ~/D1/A/a"));
}

TEST_F(TransferQueueTest, AnEmptyRemoteDirectoryGoesStraightToTheNext) {
    host_->AddRemoteDirectory("/r/E");
    host_->AddRemoteFile("/r/F/f", "f");
    // E's listing brings no file whose completion could carry the set on, so the step to F has to
    // be taken as soon as the listing is in.
    Download({Dir("E"), Dir("F")});
    EXPECT_THAT(host_->EngineCalls(),
                ElementsAre("CWD /r/E", "LIST", "CWD /r/F", "LIST", "RETR /r/F/f > ~/F/f"));
    struct stat info {};
    // No file would have caused E to be made, so it has to come from the directory step itself.
    EXPECT_EQ(::stat(Local("E").c_str(), &info), 0) << "the empty directory is made locally";
}

TEST_F(TransferQueueTest, ALocalDirectoryThatCannotBeMadeIsSkippedAndTheSetGoesOn) {
    WriteLocal("D", "a file where the directory would go");
    host_->AddRemoteFile("/r/D/f", "f");
    host_->AddRemoteFile("/r/E/g", "g");
    // The local directory is tried before the remote one is entered, so /r/D causes no engine call
    // at all. Were the set to go on with D, there would be nowhere to put f.
    Download({Dir("D"), Dir("E")});
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("CWD /r/E", "LIST", "RETR /r/E/g > ~/E/g"));
    EXPECT_THAT(host_->LogLines(), Contains("Skipped ~/D: a file of that name is in the way"));
    EXPECT_EQ(LocalBytes("D"), "a file where the directory would go");
    EXPECT_EQ(LocalBytes("E/g"), "g");
    ExpectSetOver();
}

// ---- Directory uploads

TEST_F(TransferQueueTest, TreeUploadMakesEachDirectoryAndListsNothingNew) {
    MakeLocalDir("D");
    MakeLocalDir("D/S");
    WriteLocal("D/a", "a");
    WriteLocal("D/b", "b");
    WriteLocal("D/S/c", "c");
    // A directory that MKD has just made is empty, so its files can go without asking for a
    // listing first. The one LIST at the end is for the pane. Files of D go before its
    // subdirectory S.
    Upload({Dir("D")});
    EXPECT_THAT(host_->EngineCalls(),
                ElementsAre("MKD /r/D", "CWD /r/D", "STOR ~/D/a > /r/D/a", "STOR ~/D/b > /r/D/b",
                            "MKD /r/D/S", "CWD /r/D/S", "STOR ~/D/S/c > /r/D/S/c", "LIST"));
    EXPECT_EQ(host_->RemoteBytes("/r/D/S/c"), "c");
    // The closing listing is the last operation, and its completion comes after the queue has
    // finished with the set.
    EXPECT_EQ(host_->Calls().back(), "ClearAppBusy");
    ExpectSetOver();
}

TEST_F(TransferQueueTest, UploadIntoAnExistingDirectoryChecksThatDirectory) {
    host_->AddRemoteFile("/r/D/f1", "old f1");
    // A decoy in the starting directory: D has no f2, so a question about it would mean that the
    // wrong listing was used.
    host_->AddRemoteFile("/r/f2", "a file of the same name in the directory where the set began");
    MakeLocalDir("D");
    WriteLocal("D/f1", "new f1");
    WriteLocal("D/f2", "new f2");
    host_->AnswerNext(TOverwriteChoice::ocSkip);
    Upload({Dir("D")});
    // MKD is sent for a directory that exists as well. What differs from a new directory is the
    // LIST after CWD, which tells the queue that f1 is already there.
    EXPECT_THAT(host_->EngineCalls(),
                ElementsAre("MKD /r/D", "CWD /r/D", "LIST", "STOR ~/D/f2 > /r/D/f2", "LIST"));
    EXPECT_THAT(host_->Questions(), ElementsAre("/r/D/f1"));
    EXPECT_EQ(host_->RemoteBytes("/r/D/f1"), "old f1");
    EXPECT_EQ(host_->RemoteBytes("/r/D/f2"), "new f2");
}

// f1 is new and goes first, so this shows that D's listing still serves the files after the first
// one.
TEST_F(TransferQueueTest, ALaterFileOfAnExistingDirectoryIsCheckedToo) {
    host_->AddRemoteFile("/r/D/f2", "old f2");
    MakeLocalDir("D");
    WriteLocal("D/f1", "new f1");
    WriteLocal("D/f2", "new f2");
    host_->AnswerNext(TOverwriteChoice::ocOverwrite);
    Upload({Dir("D")});
    EXPECT_THAT(host_->Questions(), ElementsAre("/r/D/f2"));
    EXPECT_EQ(host_->RemoteBytes("/r/D/f2"), "new f2");
}

TEST_F(TransferQueueTest, DotDirectoriesAreNotSentDotFilesAre) {
    MakeLocalDir("D");
    MakeLocalDir("D/.git");
    WriteLocal("D/.git/x", "x");
    WriteLocal("D/.profile", "p");
    WriteLocal("D/v", "v");
    // Of the two dot names, .git is a directory and is passed over with its contents, while
    // .profile is a file and is sent.
    Upload({Dir("D")});
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("MKD /r/D", "CWD /r/D", "STOR ~/D/.profile > /r/D/.profile",
                                                  "STOR ~/D/v > /r/D/v", "LIST"));
}

TEST_F(TransferQueueTest, UploadOfAnEmptyDirectoryClosesTheProgressDialog) {
    MakeLocalDir("E");
    Upload({Dir("E")});
    // There is no file whose end would close the dialog, so the directory step does it. MKD and
    // CWD still go out, since the empty directory itself is what the user asked for.
    EXPECT_THAT(host_->Calls(), ElementsAre("OpenProgress", "BeginPaneBusy", "MKD /r/E", "CWD /r/E",
                                            "Log Waiting for directory listing", "CloseProgress", "LIST",
                                            "EndPaneBusy", "ClearAppBusy"));
}

TEST_F(TransferQueueTest, AnUploadDirectoryThatCannotBeEnteredIsSkipped) {
    host_->AddRemoteFile("/r/D", "a file where the directory would go");
    MakeLocalDir("D");
    WriteLocal("D/f", "f");
    MakeLocalDir("E");
    WriteLocal("E/g", "g");
    Upload({Dir("D"), Dir("E")});
    // With a file in its place, D can be neither made nor entered. No STOR may follow for it,
    // because the engine is still in another directory. E is then handled as usual.
    EXPECT_THAT(host_->EngineCalls(),
                ElementsAre("MKD /r/D", "CWD /r/D", "MKD /r/E", "CWD /r/E", "STOR ~/E/g > /r/E/g", "LIST"));
    EXPECT_THAT(host_->LogLines(), Contains("Skipped /r/D: the directory could not be entered"));
}

TEST_F(TransferQueueTest, LocalLinksToDirectoriesAndSpecialFilesAreNotSent) {
    MakeLocalDir("D");
    WriteLocal("D/f", "f");
    // This link leads out of D to the directory that contains it, so following it would find D
    // again inside itself.
    ASSERT_EQ(::symlink("..", Local("D/up").c_str()), 0);
    ASSERT_EQ(::symlink("f", Local("D/same").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", Local("D/dangling").c_str()), 0);
    // Opening a pipe for reading waits until someone writes to it, so the queue has to recognise
    // it as no regular file beforehand or the set would hang.
    ASSERT_EQ(::mkfifo(Local("D/pipe").c_str(), 0600), 0);
    Upload({Dir("D")});
    // D/same is sent under the link's own name with the contents of f, so a link to a file ends up
    // as a second copy on the server.
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("MKD /r/D", "CWD /r/D", "STOR ~/D/f > /r/D/f",
                                                  "STOR ~/D/same > /r/D/same", "LIST"));
    EXPECT_EQ(host_->RemoteBytes("/r/D/same"), "f") << "a link to a file sends the file";
    EXPECT_THAT(host_->LogLines(), Contains("Skipped ~/D/up: links to directories are not followed"));
    EXPECT_THAT(host_->LogLines(), Contains("Skipped ~/D/pipe: not a regular file or directory"));
    EXPECT_THAT(host_->LogLines(), Contains("Skipped ~/D/dangling: not a regular file or directory"));
}

TEST_F(TransferQueueTest, PathsDroppedFromSeveralDirectoriesGoToTheCurrentRemoteDirectory) {
    MakeLocalDir("A");
    MakeLocalDir("B");
    MakeLocalDir("B/T");
    WriteLocal("A/a", "a");
    WriteLocal("B/T/t", "t");
    WriteLocal("b", "b");
    // A relative link target is taken from the directory the link is in, here the scratch
    // directory, so it leads to B/T.
    ASSERT_EQ(::symlink("B/T", Local("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(Local("pipe").c_str(), 0600), 0);
    host_->ShowRemoteDirectory("/r");
    // Each path goes to /r under its last part alone: ~/A/a becomes /r/a and ~/B/T becomes /r/T.
    // The list mixes what can be sent with a pipe and a missing name, which are logged and left
    // out without holding up the rest.
    queue_->StartUploadOfPaths(
        {Local("A/a"), Local("b"), Local("B/T"), Local("link"), Local("pipe"), Local("missing")});
    host_->RunToEnd(*queue_);
    // Files first, then the directories in the order they came; a link the user dropped is followed.
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("STOR ~/A/a > /r/a", "STOR ~/b > /r/b", "MKD /r/T",
                                                  "CWD /r/T", "STOR ~/B/T/t > /r/T/t", "MKD /r/link",
                                                  "CWD /r/link", "STOR ~/link/t > /r/link/t", "LIST"));
    EXPECT_THAT(host_->LogLines(), Contains("Skipped ~/pipe: not a regular file or directory"));
    EXPECT_THAT(host_->LogLines(), Contains("Skipped ~/missing: not a regular file or directory"));
    ExpectSetOver();
}

TEST_F(TransferQueueTest, DroppedPathsThatNameNothingToSendFormNoSet) {
    queue_->StartUploadOfPaths({Local("missing")});
    queue_->StartUploadOfPaths({});
    // Only engine calls and the dialog are checked, not the whole list of calls, since a missing
    // path may still be named in the log.
    EXPECT_THAT(host_->EngineCalls(), IsEmpty());
    EXPECT_EQ(host_->Count("OpenProgress"), 0);
    ExpectSetOver();
}

TEST_F(TransferQueueTest, AnUploadDirectoryThatCannotBeReadSaysSo) {
    // The selection says that this is a directory, but there is none of that name. The set starts,
    // finds that it cannot read it, and has to come to an end by itself.
    Upload({Dir("missing")});
    EXPECT_THAT(host_->LogLines(), Contains("Skipped ~/missing: the directory cannot be read"));
    ExpectSetOver();
}

// ---- Stop

TEST_F(TransferQueueTest, StopEndsOnlyTheFileInTransit) {
    for (const char* name : {"x1", "x2", "x3"})
        host_->AddRemoteFile(std::string("/r/") + name, name);
    host_->ShowRemoteDirectory("/r");
    queue_->StartDownload({File("x1"), File("x2"), File("x3")}, local_.Path());
    // Completes x1, which puts x2 in transit. A file in transit has already left Files, so x3 is
    // the one entry that remains there.
    host_->CompleteNext(*queue_);
    host_->ClearCalls();
    queue_->Stop();
    EXPECT_THAT(host_->Calls(), ElementsAre("ABOR", "ClearAppBusy"));
    EXPECT_THAT(queue_->Files(), ElementsAre(QueuedPath{"/r/x3", Local("x3")}));
    // The aborted operation still completes, and that completion starts x3. x2 is not asked for
    // again.
    host_->RunToEnd(*queue_);
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("ABOR", "RETR /r/x3 > ~/x3"));
}

// ---- Hostile and odd listings

TEST_F(TransferQueueTest, ADownloadDirectoryThatCannotBeEnteredIsNeverListed) {
    host_->AddRemoteFile("/r/D1/f", "f");
    // The engine stays where it was. A LIST at this point would show the directory still current,
    // and its entries would be taken for those of D1.
    host_->RefuseToEnter("/r/D1");
    host_->AddRemoteFile("/r/D2/g", "g");
    Download({Dir("D1"), Dir("D2")});
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("CWD /r/D1", "CWD /r/D2", "LIST", "RETR /r/D2/g > ~/D2/g"));
    EXPECT_THAT(host_->LogLines(), Contains("Skipped /r/D1: the directory could not be entered"));
    ExpectSetOver();
}

TEST_F(TransferQueueTest, TheOnlyDirectoryNotEnteredEndsTheSetWithTheUnchangedDirectoryListed) {
    host_->AddRemoteDirectory("/r/D");
    host_->RefuseToEnter("/r/D");
    // There is no further directory whose CWD would correct the engine's record, unlike in the
    // case with a second directory, where no extra LIST is needed.
    Download({Dir("D")});
    // The engine's record named the refused directory; the listing of the one kept sets it right.
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("CWD /r/D", "LIST"));
    EXPECT_EQ(host_->CurrentDirectory(), "/r");
    EXPECT_THAT(host_->Calls(), Contains("EndPaneBusy"));
    EXPECT_TRUE(ProgressClosed());
    ExpectSetOver();
}

// Both names are part of what many servers list, so they are dropped without a log line. Going
// into "." would list D again, and going into ".." would fetch its parent.
TEST_F(TransferQueueTest, DotEntriesOfAListingAreNotDescendedInto) {
    host_->AddListedEntry("/r/D", Dir("."));
    host_->AddListedEntry("/r/D", Dir(".."));
    host_->AddRemoteFile("/r/D/f", "f");
    Download({Dir("D")});
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("CWD /r/D", "LIST", "RETR /r/D/f > ~/D/f"));
    EXPECT_THAT(host_->LogLines(), Not(Contains(HasSubstr("Skipped"))));
}

// A link is known by the " -> " in its listed name. It is skipped at both places where a name
// comes in: in the user's selection and in a listing of the tree. The log keeps the whole name, so
// the target can be read there.
TEST_F(TransferQueueTest, LinksOnTheServerAreNotDescendedInto) {
    host_->AddListedEntry("/r/D", Dir("loop -> ."));
    host_->AddListedEntry("/r/D", Dir("up -> ../.."));
    host_->AddRemoteFile("/r/D/f", "f");
    host_->AddListedEntry("/r", Dir("top -> /"));
    Download({Dir("D"), Dir("top -> /")});
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("CWD /r/D", "LIST", "RETR /r/D/f > ~/D/f"));
    EXPECT_THAT(host_->LogLines(),
                testing::IsSupersetOf({"Skipped /r/top -> /: links on the server are not followed",
                                       "Skipped /r/D/loop -> .: links on the server are not followed",
                                       "Skipped /r/D/up -> ../..: links on the server are not followed"}));
}

// A directory of a tree whose listing fails, or is stopped, is skipped with its subdirectories; the set
// goes on with the next directory. Neither a file of it is missed quietly nor replaced without a question.
struct UnlistedCase {
    const char* name;
    // Decides which side holds the tree. D1 exists on the server in either case, so it has to be
    // listed for an upload as well.
    bool upload;
    bool stop; // Stop while the listing comes in; otherwise the engine fails the listing
};

void PrintTo(const UnlistedCase& row, std::ostream* out) {
    *out << row.name;
}

// Runs each row through the common fixture, so an upload and a download pass the same final
// checks.
class UnlistedDirectoryTest : public TransferQueueTest, public testing::WithParamInterface<UnlistedCase> {};

TEST_P(UnlistedDirectoryTest, IsSkippedAndTheSetGoesOn) {
    const UnlistedCase& row = GetParam();
    if (row.upload) {
        // D1 exists on the server with an older f. Without its listing the queue cannot know that
        // f would be replaced, so f must not be sent, and S goes with it.
        host_->AddRemoteFile("/r/D1/f", "old f");
        MakeLocalDir("D1");
        MakeLocalDir("D1/S");
        WriteLocal("D1/f", "new f");
        WriteLocal("D1/S/g", "g");
        MakeLocalDir("D2");
        WriteLocal("D2/h", "h");
    } else {
        host_->AddRemoteFile("/r/D1/f", "f");
        host_->AddRemoteFile("/r/D1/S/g", "g");
        host_->AddRemoteFile("/r/D2/h", "h");
    }
    // Rows that stop leave the listing able to succeed, so that the Stop alone is what ends it.
    if (!row.stop)
        host_->RefuseToList("/r/D1");
    host_->ShowRemoteDirectory("/r");
    if (row.upload)
        queue_->StartUpload(local_.Path(), {Dir("D1"), Dir("D2")});
    else
        queue_->StartDownload({Dir("D1"), Dir("D2")}, local_.Path());
    // Steps to the point where the listing of D1 has been asked for and is not in yet. Holding is
    // tested first: while an operation is held the list of engine calls is not empty, so back() is
    // valid.
    while (host_->Holding() && host_->EngineCalls().back() != "LIST")
        host_->CompleteNext(*queue_);
    // Stop has to act on a listing as it does on a file: it ends the operation in transit and not
    // the set.
    if (row.stop)
        queue_->Stop();
    host_->RunToEnd(*queue_);

    std::vector<std::string> expected;
    if (row.upload)
        expected = {"MKD /r/D1", "CWD /r/D1", "LIST", "MKD /r/D2", "CWD /r/D2", "STOR ~/D2/h > /r/D2/h",
                    "LIST"};
    else
        expected = {"CWD /r/D1", "LIST", "CWD /r/D2", "LIST", "RETR /r/D2/h > ~/D2/h"};
    // The stopped rows differ by one call, right after the first LIST: CWD /r/D1, LIST, ABOR, CWD
    // /r/D2 and so on. The closing LIST of an upload comes later in the list and is not the one
    // found.
    if (row.stop)
        expected.insert(std::find(expected.begin(), expected.end(), "LIST") + 1, "ABOR");
    EXPECT_THAT(host_->EngineCalls(), ElementsAreArray(expected));
    EXPECT_THAT(host_->LogLines(), Contains("Skipped /r/D1: the directory could not be listed"));
    EXPECT_THAT(host_->Questions(), IsEmpty());
    if (row.upload) {
        // The old file is still there: it was not replaced just because nobody could tell that it
        // existed.
        EXPECT_EQ(host_->RemoteBytes("/r/D1/f"), "old f");
        EXPECT_EQ(host_->RemoteBytes("/r/D2/h"), "h");
    } else {
        EXPECT_EQ(LocalBytes("D2/h"), "h");
    }
    EXPECT_TRUE(ProgressClosed());
    EXPECT_EQ(host_->Count("EndPaneBusy"), 1);
    ExpectSetOver();
}

// Both directions, each with a listing that fails and one that is stopped. The two causes have to
// lead to the same result but for the ABOR.
INSTANTIATE_TEST_SUITE_P(Rows, UnlistedDirectoryTest,
                         testing::Values(UnlistedCase{"DownloadListingFails", false, false},
                                         UnlistedCase{"DownloadListingStopped", false, true},
                                         UnlistedCase{"UploadListingFails", true, false},
                                         UnlistedCase{"UploadListingStopped", true, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// As the last directory of a set, it ends the set as an empty directory would.
TEST_F(TransferQueueTest, TheLastDirectoryNotListedEndsTheSetAsAnEmptyOneWould) {
    host_->AddRemoteFile("/r/D/f", "f");
    host_->RefuseToList("/r/D");
    // A download first makes the local directory, hence LocalEntryChanged before the CWD. Once the
    // listing has failed nothing is left to do, so the pane and the dialog are released at once.
    Download({Dir("D")});
    EXPECT_THAT(host_->Calls(), ElementsAre("OpenProgress", "BeginPaneBusy", "LocalEntryChanged ~/D",
                                            "CWD /r/D", "Log Waiting for directory listing", "LIST",
                                            "Log Skipped /r/D: the directory could not be listed",
                                            "EndPaneBusy", "CloseProgress"));
    ExpectSetOver();

    // The second half repeats this for an upload, which differs at the end: the dialog closes
    // first, then a LIST of the current directory goes out, and the pane is released once that is
    // in.
    host_->ClearCalls();
    host_->AddRemoteFile("/r/U/f", "old f");
    host_->RefuseToList("/r/U");
    MakeLocalDir("U");
    WriteLocal("U/f", "new f");
    Upload({Dir("U")});
    EXPECT_THAT(host_->Calls(), ElementsAre("OpenProgress", "BeginPaneBusy", "MKD /r/U", "CWD /r/U",
                                            "Log Waiting for directory listing", "LIST",
                                            "Log Skipped /r/U: the directory could not be listed",
                                            "CloseProgress", "LIST", "EndPaneBusy", "ClearAppBusy"));
    EXPECT_EQ(host_->RemoteBytes("/r/U/f"), "old f");
    ExpectSetOver();
}

// The names themselves hold slashes, dots or nothing at all and cannot serve as test names, so
// each row has a label beside its item.
struct HostileName {
    const char* label;
    TransferItem item;
};

void PrintTo(const HostileName& row, std::ostream* out) {
    // Goes by the item and not the label, so a failed row shows the name as it was listed, with
    // odd bytes escaped.
    PrintTo(row.item, out);
}

// Runs each name through the common fixture, once per label.
class HostileNameTest : public TransferQueueTest, public testing::WithParamInterface<HostileName> {};

// A listed name that would leave the directory it is joined to is never written, in a tree or at the top.
TEST_P(HostileNameTest, IsSkippedAndNamedInTheLog) {
    const TransferItem& hostile = GetParam().item;
    // The download goes one level below the scratch directory, so that a name such as "../evil"
    // would still land inside the scratch directory if it were ever written.
    MakeLocalDir("target");
    const std::string localRoot = Local("target");
    // The same name is planted twice: inside D, where it comes from a listing, and in /r, where it
    // is part of the selection. The two are joined to their directory at different points, and
    // both have to refuse it.
    host_->AddListedEntry("/r/D", hostile);
    host_->AddRemoteFile("/r/D/ok", "ok");
    host_->AddListedEntry("/r", hostile);
    host_->ShowRemoteDirectory("/r");
    queue_->StartDownload({hostile, Dir("D")}, localRoot);
    host_->RunToEnd(*queue_);

    // The list is complete, so no RETR and no CWD was sent for the odd name, while ok, right
    // beside it, was fetched as usual.
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("CWD /r/D", "LIST", "RETR /r/D/ok > ~/target/D/ok"));
    EXPECT_THAT(host_->LogLines(),
                Contains("Skipped /r/" + hostile.name + ": the name would leave its directory"));
    EXPECT_THAT(host_->LogLines(),
                Contains("Skipped /r/D/" + hostile.name + ": the name would leave its directory"));
    ExpectSetOver();
}

// The names cover a way up, a slash inside, the dot names, an empty name, an absolute path and a
// zero byte. The last one is built with its length of 3, as a plain literal would end at the zero
// byte and leave "a", an ordinary name.
INSTANTIATE_TEST_SUITE_P(
    Names, HostileNameTest,
    testing::Values(HostileName{"FileUpAndOut", File("../evil")}, HostileName{"FileWithASlash", File("a/b")},
                    HostileName{"FileDotDot", File("..")}, HostileName{"FileDot", File(".")},
                    HostileName{"FileEmpty", File("")}, HostileName{"FileAbsolute", File("/etc/passwd")},
                    HostileName{"DirectoryUpAndOut", Dir("../up")},
                    HostileName{"DirectoryWithASlash", Dir("x/y")}, HostileName{"DirectoryEmpty", Dir("")},
                    HostileName{"FileWithAZeroByte", File(std::string("a\0b", 3))}),
    [](const auto& row) { return std::string(row.param.label); });

// ---- The end of the connection

TEST_F(TransferQueueTest, ConnectionEndClearsTheSetAndSaysWhatWasLeft) {
    for (const char* name : {"x1", "x2", "x3"})
        host_->AddRemoteFile(std::string("/r/") + name, name);
    host_->AddRemoteDirectory("/r/D");
    host_->ShowRemoteDirectory("/r");
    queue_->StartDownload({File("x1"), File("x2"), File("x3"), Dir("D")}, local_.Path());
    // x1 is done and x2 is in transit when the connection ends. The file in transit counts as not
    // transferred, so the log speaks of two files, x2 and x3, and of the directory D.
    host_->CompleteNext(*queue_);
    host_->ClearCalls();

    queue_->ConnectionEnded();
    EXPECT_THAT(host_->Calls(),
                ElementsAre("Log The connection ended: 2 files and 1 directory not transferred",
                            "Log   not transferred: /r/x2", "Log   not transferred: /r/x3",
                            "Log   not transferred: /r/D (directory)", "CloseProgress"));
    ExpectSetOver();

    // The set is already cleared, so neither call may log, close the dialog again or start an
    // operation.
    host_->ClearCalls();
    queue_->ConnectionEnded();
    queue_->FileReceived();
    EXPECT_THAT(host_->Calls(), IsEmpty()) << "a second end, and a late completion, change nothing";
}

// The engine ends the operation in transit when the connection goes, before it says the session ended.
struct LateCompletionCase {
    const char* name;
    bool upload;
    int completedFirst; // operations completed while still connected
    // The whole log after the disconnect: a count first, then one line per entry, with the path on
    // the sending side.
    std::vector<std::string> left;
};

// Puts each kind of completion through the same disconnect, using the common fixture.
class LateCompletionTest : public TransferQueueTest,
                           public testing::WithParamInterface<LateCompletionCase> {};

// The completion reaches the queue while it still believes the set is running. Taking it for a
// success would start the next operation on a closed connection, so the queue has to notice the
// disconnect at each kind of step.
TEST_P(LateCompletionTest, EndsTheSetThereAndCountsTheOperationAsNotDone) {
    const LateCompletionCase& row = GetParam();
    if (row.upload) {
        WriteLocal("a", "a");
        MakeLocalDir("D");
        WriteLocal("D/f", "f");
        host_->ShowRemoteDirectory("/r");
        queue_->StartUpload(local_.Path(), {File("a"), Dir("D")});
    } else {
        host_->AddRemoteFile("/r/a", "a");
        host_->AddRemoteFile("/r/D/f", "f");
        host_->ShowRemoteDirectory("/r");
        queue_->StartDownload({File("a"), Dir("D")}, local_.Path());
    }
    // The number of completed steps picks the operation that is caught. A download runs RETR a,
    // CWD D, LIST; an upload runs STOR a, MKD D, CWD D. With 1 completed step, the CWD of a
    // download or the MKD of an upload is in transit.
    for (int i = 0; i < row.completedFirst; ++i)
        ASSERT_TRUE(host_->CompleteNext(*queue_));
    // Comes before the completion, so the queue learns of the end through the operation in transit
    // and not through ConnectionEnded.
    host_->Disconnect();
    host_->ClearCalls();
    ASSERT_TRUE(host_->CompleteNext(*queue_));
    EXPECT_FALSE(host_->Holding()) << "nothing more is asked of a closed connection";
    EXPECT_THAT(host_->LogLines(), ElementsAreArray(row.left));
    EXPECT_EQ(host_->Count("CloseProgress"), 1);
    ExpectSetOver();
    // The late completion has already reported what was left, so the notice that follows must not
    // report it a second time.
    host_->ClearCalls();
    queue_->ConnectionEnded();
    EXPECT_THAT(host_->Calls(), IsEmpty());
}

// With 0 completed steps the file a is still in transit and counts as left. From 1 on it is done,
// and D alone remains. D stays listed until its contents have been dealt with, so it is named even
// when it was entered and its listing was on the way.
INSTANTIATE_TEST_SUITE_P(
    Rows, LateCompletionTest,
    testing::Values(LateCompletionCase{"FileReceived",
                                       false,
                                       0,
                                       {"The connection ended: 1 file and 1 directory not transferred",
                                        "  not transferred: /r/a", "  not transferred: /r/D (directory)"}},
                    LateCompletionCase{"DownloadDirectoryChanged",
                                       false,
                                       1,
                                       {"The connection ended: 0 files and 1 directory not transferred",
                                        "  not transferred: /r/D (directory)"}},
                    LateCompletionCase{"DownloadListing",
                                       false,
                                       2,
                                       {"The connection ended: 0 files and 1 directory not transferred",
                                        "  not transferred: /r/D (directory)"}},
                    LateCompletionCase{"FileStored",
                                       true,
                                       0,
                                       {"The connection ended: 1 file and 1 directory not transferred",
                                        "  not transferred: ~/a", "  not transferred: ~/D (directory)"}},
                    LateCompletionCase{"UploadDirectoryCreated",
                                       true,
                                       1,
                                       {"The connection ended: 0 files and 1 directory not transferred",
                                        "  not transferred: ~/D (directory)"}},
                    LateCompletionCase{"UploadDirectoryChanged",
                                       true,
                                       2,
                                       {"The connection ended: 0 files and 1 directory not transferred",
                                        "  not transferred: ~/D (directory)"}}),
    [](const testing::TestParamInfo<LateCompletionCase>& row) { return std::string(row.param.name); });

TEST_F(TransferQueueTest, ConnectionEndDuringADirectoryStepNamesTheDirectory) {
    MakeLocalDir("D");
    host_->ShowRemoteDirectory("/r");
    queue_->StartUpload(local_.Path(), {Dir("D")});
    // The MKD for D is in transit, so D is being worked on and no longer just waiting. It still
    // has to appear among what was left.
    ASSERT_TRUE(queue_->UploadTreePending());
    host_->ClearCalls();
    queue_->ConnectionEnded();
    EXPECT_THAT(host_->LogLines(),
                ElementsAre("The connection ended: 0 files and 1 directory not transferred",
                            "  not transferred: ~/D (directory)"));
    // A pending tree that outlived its connection would take the first directory change of the
    // next one for its own.
    EXPECT_FALSE(queue_->UploadTreePending());
}

TEST_F(TransferQueueTest, ConnectionEndNamesTenEntriesAndCountsTheRest) {
    std::vector<TransferItem> selection;
    // Thirteen files give 1 line with the count, 10 lines with names and 1 line for the other 3,
    // so 12 in all. f0 is in transit and still heads the names.
    for (int i = 0; i < 13; ++i) {
        const std::string name = "f" + std::to_string(i);
        host_->AddRemoteFile("/r/" + name, name);
        selection.push_back(File(name));
    }
    host_->ShowRemoteDirectory("/r");
    queue_->StartDownload(selection, local_.Path());
    host_->ClearCalls();
    queue_->ConnectionEnded();
    const std::vector<std::string> lines = host_->LogLines();
    // front(), lines[1] and back() are read below, so a wrong count ends the test here.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.front(), "The connection ended: 13 files and 0 directories not transferred");
    EXPECT_EQ(lines[1], "  not transferred: /r/f0");
    EXPECT_EQ(lines.back(), "  and 3 more");
}

// ---- The set waits for the overwrite answer

TEST_F(TransferQueueTest, TheSetWaitsAtTheQuestionAndGoesOnFromItsAnswer) {
    host_->AddRemoteFile("/r/x1", "new x1");
    host_->AddRemoteFile("/r/x2", "new x2");
    WriteLocal("x1", "old");
    host_->ShowRemoteDirectory("/r");
    // The start returns while the question is open, so the queue cannot rely on having an answer
    // when the call comes back. It keeps its place and goes on when the answer arrives.
    queue_->StartDownload({File("x1"), File("x2")}, local_.Path());
    // Back from the start with the question open and nothing sent.
    EXPECT_TRUE(host_->Asking());
    EXPECT_TRUE(queue_->Running());
    EXPECT_EQ(queue_->Awaits(), TransferQueue::Awaiting::OverwriteAnswer);
    EXPECT_THAT(host_->Questions(), ElementsAre("~/x1"));
    EXPECT_THAT(host_->EngineCalls(), IsEmpty());
    EXPECT_EQ(queue_->Files().size(), 2u) << "the file asked about stays queued";

    // Answers by hand and not through RunToEnd, so that the first step after the answer can be
    // checked by itself.
    host_->AnswerNext(TOverwriteChoice::ocOverwrite);
    ASSERT_TRUE(host_->AnswerQuestion());
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("RETR /r/x1 > ~/x1.part"));
    host_->RunToEnd(*queue_);
    EXPECT_EQ(LocalBytes("x1"), "new x1");
    EXPECT_EQ(LocalBytes("x2"), "new x2");
    // x2 has no local copy, so the one question stays the only one.
    EXPECT_THAT(host_->Questions(), ElementsAre("~/x1"));
    ExpectSetOver();
}

// What ends a set while its question is open, and the answer that comes after: it does nothing.
enum class EndAtQuestion { Stop, ConnectionEnded, QueueGone };

// Describes one way to end a set at its second file, for one direction.
struct EndAtQuestionCase {
    const char* name;
    bool upload;
    // QueueGone destroys the queue while the host still holds the question it asked.
    EndAtQuestion end;
    std::vector<std::string> calls; // what the end itself does
};

void PrintTo(const EndAtQuestionCase& row, std::ostream* out) {
    *out << row.name;
}

// Shares the fixture, whose queue_ may be reset by a row; checks after that point have to test the
// pointer.
class EndAtQuestionTest : public TransferQueueTest, public testing::WithParamInterface<EndAtQuestionCase> {};

TEST_P(EndAtQuestionTest, EndsTheSetAndTheLateAnswerDoesNothing) {
    const EndAtQuestionCase& row = GetParam();
    // A first file goes, then the question about the second one is open.
    if (row.upload) {
        // b is the one file with an existing target, so completing a leads straight to the
        // question about b, with c still waiting behind it.
        for (const char* name : {"a", "b", "c"})
            WriteLocal(name, name);
        host_->AddRemoteFile("/r/b", "old");
        host_->ShowRemoteDirectory("/r");
        queue_->StartUpload(local_.Path(), {File("a"), File("b"), File("c")});
    } else {
        host_->AddRemoteFile("/r/a", "a");
        host_->AddRemoteFile("/r/b", "new");
        host_->AddRemoteFile("/r/c", "c");
        WriteLocal("b", "old");
        host_->ShowRemoteDirectory("/r");
        queue_->StartDownload({File("a"), File("b"), File("c")}, local_.Path());
    }
    ASSERT_TRUE(host_->CompleteNext(*queue_));
    ASSERT_TRUE(host_->Asking());
    host_->ClearCalls();

    switch (row.end) {
    case EndAtQuestion::Stop:
        queue_->Stop();
        break;
    case EndAtQuestion::ConnectionEnded:
        queue_->ConnectionEnded();
        break;
    case EndAtQuestion::QueueGone:
        // The host still has an answer to give, and it must not reach the destroyed queue.
        queue_.reset();
        break;
    }
    EXPECT_THAT(host_->Calls(), ElementsAreArray(row.calls));
    if (queue_) {
        EXPECT_THAT(queue_->Files(), IsEmpty());
        // Running is not checked yet: a stopped upload that has sent a file is still waiting for
        // its closing listing.
        EXPECT_NE(queue_->Awaits(), TransferQueue::Awaiting::OverwriteAnswer);
    }

    host_->ClearCalls();
    // All is chosen as the late answer because it would leave a trace: if it were taken, the flag
    // would be set and b and c would be transferred.
    host_->AnswerNext(TOverwriteChoice::ocAll);
    ASSERT_TRUE(host_->AnswerQuestion());
    EXPECT_THAT(host_->Calls(), IsEmpty());
    if (queue_) {
        EXPECT_FALSE(queue_->OverwriteAll()) << "the late answer is not taken";
        // Completes the closing listing of the stopped upload; in the other rows nothing is held.
        host_->RunToEnd(*queue_);
        ExpectSetOver();
    }
    EXPECT_FALSE(host_->Holding());
    // b keeps its contents on both sides: the upload did not replace the remote "old", and the
    // download did not replace the local one.
    EXPECT_EQ(LocalBytes("b"), row.upload ? "b" : "old");
    EXPECT_EQ(host_->RemoteBytes("/r/b"), row.upload ? "old" : "new");
}

// Stop ends the whole set here, unlike a Stop during a transfer: there is no operation in transit
// to end, and c is dropped as well. A lost connection counts b, the file asked about, and c as
// left, and asks for no LIST. Destroying the queue makes no calls at all.
INSTANTIATE_TEST_SUITE_P(
    Rows, EndAtQuestionTest,
    testing::Values(
        // An upload that sent a file shows the result; a download leaves the pane as it was.
        EndAtQuestionCase{
            "StopOfAnUpload", true, EndAtQuestion::Stop, {"CloseProgress", "CloseProgress", "LIST"}},
        EndAtQuestionCase{
            "StopOfADownload", false, EndAtQuestion::Stop, {"CloseProgress", "EndPaneBusy", "CloseProgress"}},
        EndAtQuestionCase{"ConnectionEndOfAnUpload",
                          true,
                          EndAtQuestion::ConnectionEnded,
                          {"Log The connection ended: 2 files and 0 directories not transferred",
                           "Log   not transferred: ~/b", "Log   not transferred: ~/c", "CloseProgress"}},
        EndAtQuestionCase{"ConnectionEndOfADownload",
                          false,
                          EndAtQuestion::ConnectionEnded,
                          {"Log The connection ended: 2 files and 0 directories not transferred",
                           "Log   not transferred: /r/b", "Log   not transferred: /r/c", "CloseProgress"}},
        EndAtQuestionCase{"QueueGoneDuringAnUpload", true, EndAtQuestion::QueueGone, {}},
        EndAtQuestionCase{"QueueGoneDuringADownload", false, EndAtQuestion::QueueGone, {}}),
    [](const auto& row) { return std::string(row.param.name); });

// Nothing is in transit while the question is open, yet the set counts as running. A start that
// looked only at the engine would let the second set in and change the entries the answer is meant
// for.
TEST_F(TransferQueueTest, NoSecondSetWhileTheQuestionIsOpen) {
    host_->AddRemoteFile("/r/x", "new");
    WriteLocal("x", "old");
    WriteLocal("a", "a");
    host_->ShowRemoteDirectory("/r");
    queue_->StartDownload({File("x")}, local_.Path());
    ASSERT_TRUE(host_->Asking());
    EXPECT_TRUE(queue_->Running());
    queue_->StartUpload(local_.Path(), {File("a")});
    EXPECT_THAT(host_->EngineCalls(), IsEmpty());
    host_->AnswerNext(TOverwriteChoice::ocOverwrite);
    host_->RunToEnd(*queue_);
    // The upload that was refused is not kept for later: after the first set has ended, a has
    // still not been sent.
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("RETR /r/x > ~/x.part"));
    EXPECT_EQ(LocalBytes("x"), "new");
    EXPECT_FALSE(host_->RemoteBytes("/r/a").has_value());
}

TEST_F(TransferQueueTest, ConnectionEndAfterTheLastFileSaysNothing) {
    WriteLocal("a", "a");
    host_->ShowRemoteDirectory("/r");
    queue_->StartUpload(local_.Path(), {File("a")});
    // The file has been stored and only the refresh of the pane is missing, so there is nothing to
    // name as not transferred. The dialog is still told to close.
    host_->CompleteNext(*queue_); // the closing listing is under way
    host_->ClearCalls();
    queue_->ConnectionEnded();
    EXPECT_THAT(host_->Calls(), ElementsAre("CloseProgress"));
}

TEST_F(TransferQueueTest, ANewConnectionClearsThePendingTrees) {
    host_->AddRemoteDirectory("/r/D");
    host_->ShowRemoteDirectory("/r");
    queue_->StartDownload({Dir("D")}, local_.Path());
    ASSERT_TRUE(queue_->DownloadTreePending());
    // The CWD for D is still in transit. Once the trees are cleared, its completion no longer
    // belongs to a set, and the window handles it like a directory change made by the user.
    queue_->ClearPendingTrees();
    EXPECT_FALSE(queue_->DownloadTreePending());
    host_->ClearCalls();
    host_->RunToEnd(*queue_);
    EXPECT_THAT(host_->Calls(), Contains("window lists")) << "the directory change is the window's again";
}

// ---- Resume of what Stop left

TEST_F(TransferQueueTest, APartialDownloadIsOfferedResume) {
    host_->AddRemoteFile("/r/big", "the whole file");
    // The copy is the first six bytes of the remote file, as a stopped first download leaves it.
    // That download had nothing to replace and wrote to big itself, so the resume goes on in big
    // and not in a part.
    WriteLocal("big", "the wh");
    host_->AnswerNext(TOverwriteChoice::ocResume);
    Download({File("big")});
    EXPECT_THAT(host_->Questions(), ElementsAre("~/big"));
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("RETR /r/big > ~/big (resume)"));
}

// ---- The local side: links are never followed, a replaced file stays whole until its successor is

// A link in the place of an incoming file is a conflict the question names as a link, and an answer that
// replaces it replaces the link itself: what it points to is never written, also when it points nowhere.
struct LinkAnswerCase {
    const char* name;
    TOverwriteChoice answer;
    const char* pointsTo; // relative to the scratch directory
};

void PrintTo(const LinkAnswerCase& row, std::ostream* out) {
    *out << row.name;
}

// Runs the link cases through the common fixture, with a download folder of its own below the
// scratch directory.
class LinkInTheDownloadFolderTest : public TransferQueueTest,
                                    public testing::WithParamInterface<LinkAnswerCase> {};

TEST_P(LinkInTheDownloadFolderTest, IsReplacedItselfNeverWrittenThrough) {
    // The folder keeps the link apart from its target: outside.txt lies beside dl, so a change to
    // it can only have come through the link.
    MakeLocalDir("dl");
    WriteLocal("outside.txt", "not to be touched");
    ASSERT_EQ(::symlink(Local(GetParam().pointsTo).c_str(), Local("dl/link.txt").c_str()), 0);
    host_->AddRemoteFile("/r/link.txt", "from the server");
    host_->AddRemoteFile("/r/other.txt", "another");
    // A plain existing file in the same set, to show that the answer given for the link holds for
    // ordinary files too.
    WriteLocal("dl/other.txt", "old");
    host_->AnswerNext(GetParam().answer);
    host_->AnswerNext(GetParam().answer); // for other.txt, unless the first was All
    host_->ShowRemoteDirectory("/r");
    queue_->StartDownload({File("link.txt"), File("other.txt")}, Local("dl"));
    host_->RunToEnd(*queue_);

    // All given for the link covers other.txt as well, which leaves one question. Overwrite covers
    // one file, so other.txt is asked about separately.
    ASSERT_EQ(host_->Conflicts().size(), GetParam().answer == TOverwriteChoice::ocAll ? 1u : 2u);
    const TransferConflict& asked = host_->Conflicts().front();
    EXPECT_EQ(asked.path, Local("dl/link.txt"));
    EXPECT_TRUE(asked.isLink);
    EXPECT_EQ(asked.linkTarget, Local(GetParam().pointsTo));
    // Resuming would append to whatever the link points to, so Resume is not offered for one.
    EXPECT_FALSE(asked.ResumeOffered());
    struct stat info {};
    // lstat looks at the entry itself. stat would follow a link and report a regular file even if
    // the link were still there.
    ASSERT_EQ(::lstat(Local("dl/link.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link itself is replaced";
    EXPECT_EQ(LocalBytes("dl/link.txt"), "from the server");
    EXPECT_EQ(LocalBytes("outside.txt"), "not to be touched");
    // A non-zero result means that missing.txt does not exist. In the row with the dangling link,
    // a write through it would have created the file.
    EXPECT_NE(::access(Local("missing.txt").c_str(), F_OK), 0) << "a dangling link's target was made";
    EXPECT_EQ(LocalBytes("dl/other.txt"), "another");
    ExpectSetOver();
}

// Two rows point to a file that exists and one to a name that does not, since a check for existing
// files that follows links would take the third for a free name.
INSTANTIATE_TEST_SUITE_P(Answers, LinkInTheDownloadFolderTest,
                         testing::Values(LinkAnswerCase{"Overwrite", TOverwriteChoice::ocOverwrite,
                                                        "outside.txt"},
                                         LinkAnswerCase{"All", TOverwriteChoice::ocAll, "outside.txt"},
                                         LinkAnswerCase{"Dangling", TOverwriteChoice::ocAll, "missing.txt"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(TransferQueueTest, ResumeIsNotTakenForALink) {
    WriteLocal("outside.txt", "not to be touched");
    ASSERT_EQ(::symlink(Local("outside.txt").c_str(), Local("link.txt").c_str()), 0);
    // The remote text begins with exactly what the link's target holds, so its contents would
    // allow a resume. The refusal can then only come from the link.
    host_->AddRemoteFile("/r/link.txt", "not to be touched, and more");
    // Gives an answer that is not offered for a link: the queue checks it again and does not rely
    // on the question having left it out.
    host_->AnswerNext(TOverwriteChoice::ocResume);
    Download({File("link.txt")});
    EXPECT_THAT(host_->EngineCalls(), IsEmpty());
    EXPECT_THAT(host_->LogLines(), Contains("Skipped ~/link.txt: it cannot be resumed"));
    EXPECT_EQ(LocalBytes("outside.txt"), "not to be touched");
    ExpectSetOver();
}

// A directory of the set never goes into a folder that a link or a file in its place stands for.
TEST_F(TransferQueueTest, ALinkOrAFileInPlaceOfAnIncomingDirectoryIsNotEntered) {
    MakeLocalDir("dl");
    MakeLocalDir("elsewhere");
    // elsewhere is a real directory that could be written to, so entering the link would succeed
    // and put f there.
    ASSERT_EQ(::symlink(Local("elsewhere").c_str(), Local("dl/sub").c_str()), 0);
    WriteLocal("dl/plain", "a file");
    host_->AddRemoteFile("/r/sub/f", "into the link?");
    host_->AddRemoteFile("/r/plain/g", "into the file?");
    host_->AddRemoteFile("/r/fine/h", "h");
    host_->ShowRemoteDirectory("/r");
    queue_->StartDownload({Dir("sub"), Dir("plain"), Dir("fine")}, Local("dl"));
    host_->RunToEnd(*queue_);
    // sub and plain are settled on the local side before any CWD, so the server is asked about
    // fine alone.
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("CWD /r/fine", "LIST", "RETR /r/fine/h > ~/dl/fine/h"));
    EXPECT_THAT(host_->LogLines(),
                Contains("Skipped ~/dl/sub: it is a link to ~/elsewhere, and links are not followed"));
    EXPECT_THAT(host_->LogLines(), Contains("Skipped ~/dl/plain: a file of that name is in the way"));
    EXPECT_FALSE(LocalBytes("elsewhere/f").has_value());
    EXPECT_EQ(LocalBytes("dl/plain"), "a file");
    EXPECT_EQ(LocalBytes("dl/fine/h"), "h");
    ExpectSetOver();
}

TEST_F(TransferQueueTest, ADownloadIntoAFolderThatCannotBeOpenedStartsNothing) {
    host_->AddRemoteFile("/r/x", "x");
    host_->ShowRemoteDirectory("/r");
    // The folder is opened before the set begins. If that fails there is no dialog, no busy pane
    // and no engine call to undo, just the log line.
    queue_->StartDownload({File("x")}, Local("gone"));
    EXPECT_THAT(host_->Calls(), ElementsAre("Log Skipped ~/gone: the directory cannot be read"));
    ExpectSetOver();
}

// Deeper in a tree too: a link that appears in place of a directory already made is not entered.
TEST_F(TransferQueueTest, ALinkDeeperInTheTreeIsNotEntered) {
    MakeLocalDir("elsewhere");
    host_->AddRemoteFile("/r/D/S/f", "f");
    host_->ShowRemoteDirectory("/r");
    queue_->StartDownload({Dir("D")}, local_.Path());
    ASSERT_TRUE(host_->CompleteNext(*queue_)); // CWD /r/D, which made ~/D; its listing is under way
    // The link appears after D was made and before S is due, so a check of the whole tree at the
    // start would miss it. Each directory has to be checked at the time it is entered.
    ASSERT_EQ(::symlink(Local("elsewhere").c_str(), Local("D/S").c_str()), 0);
    host_->RunToEnd(*queue_);
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("CWD /r/D", "LIST"));
    EXPECT_THAT(host_->LogLines(),
                Contains("Skipped ~/D/S: it is a link to ~/elsewhere, and links are not followed"));
    EXPECT_FALSE(LocalBytes("elsewhere/f").has_value());
}

// A download that replaces a file writes a part beside it; cut short, the file stays as it was, and the
// part is what the next download of the file offers to resume.
TEST_F(TransferQueueTest, AReplacementCutShortLeavesTheFileAndOffersThePartNextTime) {
    host_->AddRemoteFile("/r/x", "the new version, whole");
    WriteLocal("x", "the old version");
    host_->AnswerNext(TOverwriteChoice::ocOverwrite);
    // Seven bytes are "the new", the beginning of the remote text, which is what the part has to
    // hold afterwards.
    host_->BreakNextDownloadAfter(7);
    Download({File("x")});
    EXPECT_EQ(LocalBytes("x"), "the old version");
    EXPECT_EQ(LocalBytes("x.part"), "the new");
    EXPECT_THAT(host_->LogLines(),
                Contains("~/x was left as it was; what arrived is kept in ~/x.part for a Resume"));

    // Clears the calls but not the conflicts, so the next question is entry 1 below.
    host_->ClearCalls();
    host_->AnswerNext(TOverwriteChoice::ocResume);
    Download({File("x")});
    ASSERT_EQ(host_->Conflicts().size(), 2u);
    EXPECT_EQ(host_->Conflicts()[1].partPath, Local("x.part"));
    EXPECT_TRUE(host_->Conflicts()[1].ResumeOffered());
    // The resume goes on in the part, not in x, whose old text is not the beginning of the new
    // one. Once whole, the part takes the place of x and its own name is free again.
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("RETR /r/x > ~/x.part (resume)"));
    EXPECT_EQ(LocalBytes("x"), "the new version, whole");
    EXPECT_FALSE(LocalBytes("x.part").has_value());
    ExpectSetOver();
}

// A part left with no file beside it is offered too.
TEST_F(TransferQueueTest, APartAloneIsOfferedResume) {
    host_->AddRemoteFile("/r/x", "the new version, whole");
    // x itself does not exist, so a check of the target's name alone would find nothing, start
    // from the beginning and lose the seven bytes already there.
    WriteLocal("x.part", "the new");
    host_->AnswerNext(TOverwriteChoice::ocResume);
    Download({File("x")});
    ASSERT_EQ(host_->Conflicts().size(), 1u);
    // The question is still about x, the name the user asked for; the part is named beside it.
    EXPECT_EQ(host_->Conflicts()[0].path, Local("x"));
    EXPECT_EQ(host_->Conflicts()[0].partPath, Local("x.part"));
    EXPECT_EQ(LocalBytes("x"), "the new version, whole");
    EXPECT_FALSE(LocalBytes("x.part").has_value());
}

// The engine counts a stopped download as a success: its part is not taken for the whole file.
TEST_F(TransferQueueTest, AStoppedReplacementLeavesTheFileAsItWas) {
    host_->AddRemoteFile("/r/x", "the new version");
    WriteLocal("x", "the old version");
    host_->AnswerNext(TOverwriteChoice::ocOverwrite);
    host_->ShowRemoteDirectory("/r");
    queue_->StartDownload({File("x")}, local_.Path());
    // The answer starts the download into x.part, and the operation is then held, so the Stop
    // meets it in transit.
    ASSERT_TRUE(host_->AnswerQuestion());
    queue_->Stop();
    host_->RunToEnd(*queue_);
    // Had the completion been taken at its word, the unfinished part would have replaced the old
    // version here.
    EXPECT_EQ(LocalBytes("x"), "the old version");
    EXPECT_TRUE(LocalBytes("x.part").has_value());
    ExpectSetOver();
}

// A resume the engine refuses (the local copy is not the remote file's beginning) is asked about again,
// without Resume; Overwrite then replaces the copy.
TEST_F(TransferQueueTest, ARefusedResumeIsAskedAboutAgainWithoutResume) {
    host_->AddRemoteFile("/r/x", "the new version");
    // "another" is not how "the new version" begins. It is shorter, 7 against 15 bytes, so the
    // contents and not the length lead to the refusal.
    WriteLocal("x", "another");
    host_->AnswerNext(TOverwriteChoice::ocResume);
    host_->AnswerNext(TOverwriteChoice::ocOverwrite);
    Download({File("x")});
    // The refused attempt leaves x as it is, and the second goes to a part from the start. The
    // refusal is kept with the file between its two questions, which is why the second no longer
    // offers Resume.
    EXPECT_THAT(host_->EngineCalls(), ElementsAre("RETR /r/x > ~/x (resume)", "RETR /r/x > ~/x.part"));
    ASSERT_EQ(host_->Conflicts().size(), 2u);
    EXPECT_FALSE(host_->Conflicts()[0].resumeRefused);
    EXPECT_TRUE(host_->Conflicts()[1].resumeRefused);
    EXPECT_FALSE(host_->Conflicts()[1].ResumeOffered());
    EXPECT_EQ(LocalBytes("x"), "the new version");
    EXPECT_FALSE(LocalBytes("x.part").has_value());
    ExpectSetOver();
}

} // namespace
} // namespace lumo::test
