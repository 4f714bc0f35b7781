// A transfer list, a pool and a runner against one of the real servers (or a relay in front of it), with the
// overwrite questions recorded and answered by the test and every log line kept.
#pragma once

#include "session/transfer_runner.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/test_files.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace lumo::test {

// Lets a test run real transfers and stop at each overwrite question. Begin connects a fresh pool
// and runner to the list and to the recorded questions, and must come before WaitForAll, since
// both pointers are null until then. Transfers then move while WaitForAll pumps the event loop.
// What happened is read afterwards from the rows and from the log, which pool and runner share.
// Conflicts wait in the recorder until the test answers them.
class RecordedQuestions : public OverwriteQuestions {
public:
    void Ask(const TransferConflict& conflict, std::function<void(const ConflictAnswer&)> answer) override {
        asked.push_back(conflict.path);
        conflicts.push_back(conflict);
        open.push_back(std::move(answer));
    }
    // Answers the oldest open question; one must be open, as front() needs a non-empty vector. The
    // callback is moved out and erased before it is called, because the call may lead straight to
    // another Ask, which appends to the same vector.
    void Answer(const ConflictAnswer& answer) {
        auto next = std::move(open.front());
        open.erase(open.begin());
        next(answer);
    }
    std::vector<std::string> asked;
    std::vector<TransferConflict> conflicts;
    std::vector<std::function<void(const ConflictAnswer&)>> open;
};

inline QueuedTransfer Folder(QueueDirection direction, const std::string& local, const std::string& remote) {
    QueuedTransfer transfer;
    transfer.direction = direction;
    transfer.localPath = local;
    transfer.remotePath = remote;
    transfer.folder = true;
    return transfer;
}

inline QueuedTransfer File(QueueDirection direction, const std::string& local, const std::string& remote) {
    QueuedTransfer transfer = Folder(direction, local, remote);
    transfer.folder = false;
    return transfer;
}

class TransferRunnerServerTest : public RealServerTest {
protected:
    void MakeDir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }
    void Write(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(WriteWholeFile(path, bytes)) << path;
    }

    // Up to `most` connections to the server, or to 127.0.0.1:`port` (a relay in front of it) when given.
    void Begin(int most, std::uint16_t port = 0) {
        TransferConnectionSettings settings;
        settings.host = port ? std::string("127.0.0.1") : Server().Address();
        settings.port = port ? port : Server().Port();
        settings.user = "anonymous";
        settings.password = Server().AnonymousPassword();
        settings.passive = true;
        const auto log = [this](const std::string& line) {
            // The line is stored before the hook runs, so a hook that looks at log_ finds it
            // there.
            log_.push_back(line);
            if (onLog_)
                onLog_(line);
        };
        // The old runner goes before the pool it was built on is replaced; the other order would
        // leave it with a destroyed pool.
        runner_.reset();
        pool_ = std::make_unique<TransferConnectionPool>(settings, most, log);
        runner_ = std::make_unique<TransferRunner>(list_, *pool_, questions_, log);
    }

    // A row that failed counts as finished too, so a test needs Failures as well to know that the
    // files arrived.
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
        // "[2] 230 Login" has "] " at index 2, so the first three characters, "[2]", are kept. The
        // set folds repeated numbers into one.
        for (const std::string& line : log_)
            if (line.starts_with("[") && line.find("] ") != std::string::npos)
                numbers.insert(line.substr(0, line.find("] ") + 1));
        return numbers;
    }
    // The log lines that hold `text`.
    std::vector<std::string> LogLinesWith(const std::string& text) const {
        std::vector<std::string> lines;
        for (const std::string& line : log_)
            if (line.find(text) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    // Members are destroyed in reverse order: the runner first, then the pool, and only then the
    // log, questions and list they use.
    TransferList list_;
    RecordedQuestions questions_;
    std::vector<std::string> log_;
    std::function<void(const std::string&)> onLog_; // sees each line as it is logged
    std::unique_ptr<TransferConnectionPool> pool_;
    std::unique_ptr<TransferRunner> runner_;
};

} // namespace lumo::test
