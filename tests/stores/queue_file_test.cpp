/*
 * Checks the text form of the transfer queue and the file that keeps it between runs. The format
 * tests turn queues into text and parse them back in memory, or feed in damaged texts and expect
 * an error. The file tests go through saving and loading in a temporary directory, where each save
 * replaces the queue of one server and leaves the others alone. SampleQueue supplies the queue
 * that most of them start from.
 */
#include "stores/queue_file.h"
#include "stores/whole_file.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lumo {
namespace {

// The local path holds a tab, a percent sign and a line break: the first and last separate fields
// and records, and the percent sign starts an escape. The \xe9 bytes are not valid UTF-8, so paths
// must survive as plain bytes.
ServerQueue SampleQueue() {
    ServerQueue queue;
    queue.server = {"ftp.example.com", 2121, "alice"};
    QueuedTransfer down;
    down.direction = QueueDirection::Download;
    down.localPath = "/home/a/with\ttab%and\nline";
    down.remotePath = "/pub/r\xe9sum\xe9.txt";
    down.size = 70000;
    down.done = 5000;
    down.state = QueueState::Failed;
    down.reason = "426 Connection closed; transfer aborted";
    QueuedTransfer up;
    up.direction = QueueDirection::Upload;
    up.folder = true;
    up.localPath = "/home/a/tree";
    up.remotePath = "/upload/tree";
    queue.transfers = {down, up};
    return queue;
}

TEST(QueueFileFormat, ReadsBackWhatItWrote) {
    // The second queue has no transfers, and its host contains colons; both must come back
    // unchanged.
    const std::vector<ServerQueue> queues = {SampleQueue(), {{"::1", 21, "anonymous"}, {}}};
    std::string error;
    const auto read = ParseQueueFile(FormatQueueFile(queues), &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(*read, queues);
}

TEST(QueueFileFormat, TransferInTransitIsWrittenAsQueued) {
    ServerQueue queue = SampleQueue();
    // A transfer cannot still be running when the file is read by a later start, so this state is
    // not kept as it is.
    queue.transfers[0].state = QueueState::InTransit;
    std::string error;
    const auto read = ParseQueueFile(FormatQueueFile({queue}), &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->at(0).transfers[0].state, QueueState::Queued);
}

TEST(QueueFileFormat, DamagedTextsReadAsNothing) {
    const std::string good = FormatQueueFile({SampleQueue()});
    // Apart from the first and the last, each text has a good heading and a single fault: a
    // missing server, a bad port, an unknown direction or state, an unfinished escape, an empty
    // local path or an unknown record.
    const std::string damaged[] = {
        "lumoftp queue 2\n",
        "lumoftp queue 1\ntransfer\tdown\tfile\t/l\t/r\t1\t0\tqueued\t\n", // before any server
        "lumoftp queue 1\nserver\th\t70000\tu\n",                          // port past 65535
        "lumoftp queue 1\nserver\th\t21\tu\ntransfer\tsideways\tfile\t/l\t/r\t1\t0\tqueued\t\n",
        "lumoftp queue 1\nserver\th\t21\tu\ntransfer\tdown\tfile\t/l\t/r\t1\t0\tlost\t\n",
        "lumoftp queue 1\nserver\th\t21\tu\ntransfer\tdown\tfile\t/l%4\t/r\t1\t0\tqueued\t\n",
        "lumoftp queue 1\nserver\th\t21\tu\ntransfer\tdown\tfile\t\t/r\t1\t0\tqueued\t\n",
        "lumoftp queue 1\nsomething else\n",
        good.substr(0, good.size() - 3), // cut short
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(ParseQueueFile(text, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(QueueFile, LivesInTheStateDirectory) {
    {
        test::ScopedEnvironment state("XDG_STATE_HOME", "/var/tmp/state");
        EXPECT_EQ(QueueFilePath(), "/var/tmp/state/lumoftp/queue");
    }
    test::ScopedEnvironment home("HOME", "/home/q");
    // The cast gives the braced list a single element type, which the range loop needs. A relative
    // path gets the default too, as the XDG rules ask.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/state"}) {
        test::ScopedEnvironment state("XDG_STATE_HOME", value);
        EXPECT_EQ(QueueFilePath(), "/home/q/.local/state/lumoftp/queue");
    }
}

TEST(QueueFile, SavesEachServerApartReadableByItsOwnerOnly) {
    test::TempDir dir("queue-file");
    const auto file = dir.Join("state/lumoftp/queue");
    const ServerQueue first = SampleQueue();
    // The two queues differ in the user alone, so host and port are not enough to tell servers
    // apart.
    ServerQueue second = SampleQueue();
    second.server.user = "bob";
    ASSERT_EQ(SaveServerQueue(file, first), "");
    ASSERT_EQ(SaveServerQueue(file, second), "");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    QueueFileLoad load = LoadQueueFile(file);
    EXPECT_EQ(load.message, "");
    EXPECT_EQ(load.queues, (std::vector<ServerQueue>{first, second}));

    ServerQueue emptied = first;
    // Saving a queue without transfers takes its server out of the file, although the format
    // itself can hold an empty queue.
    emptied.transfers.clear();
    ASSERT_EQ(SaveServerQueue(file, emptied), "");
    load = LoadQueueFile(file);
    EXPECT_EQ(load.queues, (std::vector<ServerQueue>{second})) << "the other server's queue stays";
    EXPECT_EQ(std::string(FormatQueueFile({second})).find("secret"), std::string::npos);
}

TEST(QueueFile, MissingFileIsAnEmptyQueue) {
    test::TempDir dir("queue-file");
    const QueueFileLoad load = LoadQueueFile(dir.Join("none"));
    EXPECT_TRUE(load.queues.empty());
    EXPECT_EQ(load.message, "");
}

TEST(QueueFile, DamagedFileIsSetAsideAndTheQueueStartsEmpty) {
    test::TempDir dir("queue-file");
    const auto file = dir.Join("queue");
    ASSERT_TRUE(ReplaceWholeFile(file, "lumoftp queue 1\nserver\tbroken\n").ok);
    const QueueFileLoad load = LoadQueueFile(file);
    EXPECT_TRUE(load.queues.empty());
    EXPECT_NE(load.message.find("damaged"), std::string::npos) << load.message;
    EXPECT_FALSE(std::filesystem::exists(file));
    // Counted because the checks in the loop would pass unnoticed if the directory were empty.
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        EXPECT_TRUE(entry.path().filename().string().starts_with("queue.damaged-")) << entry.path();
        EXPECT_EQ(ReadWholeFile(entry.path()).contents, "lumoftp queue 1\nserver\tbroken\n");
        ++aside;
    }
    EXPECT_EQ(aside, 1);
    EXPECT_EQ(SaveServerQueue(file, SampleQueue()), "") << "a new queue is saved in its place";
    EXPECT_EQ(LoadQueueFile(file).queues.size(), 1u);
}

} // namespace
} // namespace lumo
