// Transfer sets over connections of their own against pyftpdlib and vsftpd: trees both ways byte for byte
// over three connections, two downloads moving at once, and the overwrite question asked one at a time.
#include "session/transfer_runner.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace lumo::test {
namespace {

using ::testing::IsEmpty;

class RecordedQuestions : public OverwriteQuestions {
public:
    void Ask(const TransferConflict& conflict, std::function<void(const OverwriteAnswer&)> answer) override {
        asked.push_back(conflict.path);
        open.push_back(std::move(answer));
    }
    void Answer(const OverwriteAnswer& answer) {
        auto next = std::move(open.front());
        open.erase(open.begin());
        next(answer);
    }
    std::vector<std::string> asked;
    std::vector<std::function<void(const OverwriteAnswer&)>> open;
};

class TransferRunnerServerTest : public RealServerTest {
protected:
    void MakeDir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }
    void Write(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(WriteWholeFile(path, bytes)) << path;
    }

    void Begin(int most) {
        TransferConnectionSettings settings;
        settings.host = Server().Address();
        settings.port = Server().Port();
        settings.user = "anonymous";
        settings.password = Server().AnonymousPassword();
        settings.passive = true;
        pool_ = std::make_unique<TransferConnectionPool>(
            settings, most, [this](const std::string& line) { log_.push_back(line); });
        runner_ = std::make_unique<TransferRunner>(list_, *pool_, questions_,
                                                   [this](const std::string& line) { log_.push_back(line); });
    }

    bool AllFinished() const {
        for (const TransferRow& row : list_.Rows())
            if (row.transfer.state == QueueState::Queued || row.transfer.state == QueueState::InTransit)
                return false;
        return !runner_->Busy();
    }
    bool WaitForAll() {
        return PumpUntil([this] { return AllFinished(); }, 60000);
    }

    std::vector<std::string> Failures() const {
        std::vector<std::string> failures;
        for (const TransferRow& row : list_.Rows())
            if (row.transfer.state != QueueState::Done)
                failures.push_back(row.transfer.remotePath + ": " + QueueStateText(row.transfer.state) + " " +
                                   row.transfer.reason);
        return failures;
    }
    // The connections the log shows at work, by their numbers.
    std::set<std::string> Numbers() const {
        std::set<std::string> numbers;
        for (const std::string& line : log_)
            if (line.starts_with("[") && line.find("] ") != std::string::npos)
                numbers.insert(line.substr(0, line.find("] ") + 1));
        return numbers;
    }

    TransferList list_;
    RecordedQuestions questions_;
    std::vector<std::string> log_;
    std::unique_ptr<TransferConnectionPool> pool_;
    std::unique_ptr<TransferRunner> runner_;
};

QueuedTransfer Folder(QueueDirection direction, const std::string& local, const std::string& remote) {
    QueuedTransfer transfer;
    transfer.direction = direction;
    transfer.localPath = local;
    transfer.remotePath = remote;
    transfer.folder = true;
    return transfer;
}

QueuedTransfer File(QueueDirection direction, const std::string& local, const std::string& remote) {
    QueuedTransfer transfer = Folder(direction, local, remote);
    transfer.folder = false;
    return transfer;
}

TEST_P(TransferRunnerServerTest, TreeGoesUpAndComesBackOverThreeConnections) {
    const std::string src = LocalPath("src");
    MakeDir(src);
    const char* names[] = {"a.bin", "b.bin", "empty.bin", "D/c.bin", "D/d.bin", "D/S/e.bin", "D/S/f.bin"};
    MakeDir(src + "/D");
    MakeDir(src + "/D/S");
    MakeDir(src + "/E");
    std::uint32_t seed = 1;
    for (const char* name : names) {
        Write(src + "/" + name,
              std::string(name) == "empty.bin" ? "" : PatternBytes(300000 + seed * 7, seed));
        ++seed;
    }

    Begin(3);
    runner_->Add({Folder(QueueDirection::Upload, src, RemoteDir() + "/tree")});
    ASSERT_TRUE(WaitForAll());
    EXPECT_THAT(Failures(), IsEmpty());
    for (const char* name : names)
        EXPECT_EQ(CompareFiles(src + "/" + name, DiskPath(std::string("tree/") + name)), "") << name;
    EXPECT_TRUE(IsDirectory(DiskPath("tree/E")));

    const std::string back = LocalPath("back");
    list_.Clear();
    runner_->Add({Folder(QueueDirection::Download, back, RemoteDir() + "/tree")});
    ASSERT_TRUE(WaitForAll());
    EXPECT_THAT(Failures(), IsEmpty());
    for (const char* name : names)
        EXPECT_EQ(CompareFiles(src + "/" + name, back + "/" + name), "") << name;
    EXPECT_TRUE(IsDirectory(back + "/E"));
    EXPECT_EQ(Numbers(), (std::set<std::string>{"[2]", "[3]", "[4]"})) << "three connections took part";
    EXPECT_LE(pool_->Open(), 3);
}

TEST_P(TransferRunnerServerTest, TwoDownloadsMoveAtOnce) {
    const std::int64_t size = 48 * 1024 * 1024; // long enough for the second login to come in time
    Write(DiskPath("one.bin"), PatternBytes(size, 11));
    Write(DiskPath("two.bin"), PatternBytes(size, 12));
    Begin(2);
    // The rows that report progress, in order, one entry per change of row.
    std::vector<std::uint64_t> reports;
    QObject::connect(&list_, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex&) {
                         const TransferRow& row = list_.Rows()[static_cast<std::size_t>(from.row())];
                         if (row.transfer.state == QueueState::InTransit && row.transfer.done > 0 &&
                             (reports.empty() || reports.back() != row.id))
                             reports.push_back(row.id);
                     });
    runner_->Add({File(QueueDirection::Download, LocalPath("one.bin"), RemoteDir() + "/one.bin"),
                  File(QueueDirection::Download, LocalPath("two.bin"), RemoteDir() + "/two.bin")});
    ASSERT_TRUE(WaitForAll());
    EXPECT_THAT(Failures(), IsEmpty());
    EXPECT_EQ(CompareFiles(DiskPath("one.bin"), LocalPath("one.bin")), "");
    EXPECT_EQ(CompareFiles(DiskPath("two.bin"), LocalPath("two.bin")), "");
    EXPECT_GE(reports.size(), 3u) << "the reports of the two files interleave";
}

TEST_P(TransferRunnerServerTest, OverwriteQuestionOneAtATimeAndAllHoldsForTheSet) {
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        Write(DiskPath(name), PatternBytes(20000, 3));
        Write(LocalPath(name), "old");
    }
    Begin(2);
    std::vector<QueuedTransfer> set;
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        set.push_back(File(QueueDirection::Download, LocalPath(name), RemoteDir() + "/" + name));
    runner_->Add(set);
    ASSERT_TRUE(PumpUntil([this] { return !questions_.open.empty(); }, 30000));
    ASSERT_TRUE(HandleEventsUntilSettled([this] { return questions_.asked.size(); }));
    EXPECT_EQ(questions_.asked, std::vector<std::string>{LocalPath("a.bin")}) << "one question at a time";
    questions_.Answer({TOverwriteChoice::ocAll, false, {}});
    ASSERT_TRUE(WaitForAll());
    EXPECT_EQ(questions_.asked.size(), 1u) << "All holds for the rest of the set";
    EXPECT_THAT(Failures(), IsEmpty());
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        EXPECT_EQ(CompareFiles(DiskPath(name), LocalPath(name)), "") << name;
}

INSTANTIATE_TEST_SUITE_P(Servers, TransferRunnerServerTest, BothServers(), ServerKindNamer());

} // namespace
} // namespace lumo::test
