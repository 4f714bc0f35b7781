/*
 * Exercises RunLauncher against real files in a scratch directory, checking which names are run as
 * programs, which go to the default application and which are refused. The fixture replaces the
 * desktop's opener with a callback that records each URL and returns a settable result, so no real
 * application is started. Programs prove that they ran by leaving ran.txt in their working
 * directory, which the tests read back.
 */
#include "qt_printers.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/temp_dir.h"
#include "window/run_launcher.h"

#include <QFile>
#include <QUrl>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumo {
namespace {

// A program that writes where it runs and how many arguments it got.
const std::string kReporter = "#!/bin/sh\nprintf '%s|%s' \"$(pwd -P)\" \"$#\" > ran.txt\n";

class RunLauncherTest : public testing::Test {
protected:
    // The callback captures this and uses opened_ and openerWorks_, so launcher_ is declared after
    // both: they are built before it and destroyed after it.
    RunLauncherTest()
        : launcher_([this](const QUrl& url) {
              opened_.push_back(url);
              return openerWorks_;
          }) {}

    QByteArray Dir() const { return QByteArray::fromStdString(scratch_.Path()); }
    QByteArray Path(const QByteArray& name) const { return Dir() + '/' + name; }
    void Write(const QByteArray& name, const std::string& bytes, mode_t mode) const {
        // The umask can clear bits of the mode given here, so the chmod below sets it exactly. The
        // descriptor is closed before any launch because Linux refuses to execute a file that is
        // still open for writing.
        const int fd = ::open(Path(name).constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        ASSERT_EQ(::chmod(Path(name).constData(), mode), 0);
    }
    // A missing file and an empty one both give an empty string, so callers can poll before the
    // program has written anything.
    QString Report() const {
        QFile file(QFile::decodeName(Path("ran.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Removed as bytes: a name that is not UTF-8 goes too.
    test::TempDir scratch_{"run_launcher_test-"};
    std::vector<QUrl> opened_;
    bool openerWorks_ = true;
    RunLauncher launcher_;
};

TEST_F(RunLauncherTest, StartsAProgramWithoutArgumentsInTheShownDirectory) {
    // A shell would run the part after ";" as a command of its own.
    const QByteArray name = " run me; touch pwned #%.sh ";
    Write(name, kReporter, 0755);
    const RunLauncher::Outcome outcome = launcher_.Run(Dir(), name);
    ASSERT_TRUE(outcome.started) << outcome.message.toStdString();
    const QString expected = QFile::decodeName(Dir()) + QStringLiteral("|0");
    // The program writes its report in its own time after Run returns, hence the wait of up to 20
    // seconds. Comparing the whole text keeps a half-written report from ending the wait.
    EXPECT_TRUE(test::PumpUntil([&] { return Report() == expected; }, 20000)) << Report().toStdString();
    EXPECT_FALSE(QFile::exists(QFile::decodeName(Path("pwned"))));
    EXPECT_TRUE(opened_.empty());
}

TEST_F(RunLauncherTest, HandsADocumentToTheDefaultApplication) {
    const QByteArray name = "report 50% #1 \xc3\xa9.pdf";
    Write(name, "%PDF-1.4", 0644);
    const RunLauncher::Outcome outcome = launcher_.Run(Dir(), name);
    EXPECT_TRUE(outcome.started);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_TRUE(opened_.front().isLocalFile());
    // In a URL, "#" starts a fragment and "%" an escape, so the path survives this round trip only
    // if both were treated as plain characters.
    EXPECT_EQ(QFile::encodeName(opened_.front().toLocalFile()), Path(name));
}

TEST_F(RunLauncherTest, AnExecutableThatIsNoProgramIsADocument) {
    // Every file of some file systems has the execute bit; exec would fail on this one.
    Write("notes.txt", "just text", 0755);
    EXPECT_FALSE(RunLauncher::IsProgram(Path("notes.txt")));
    EXPECT_TRUE(launcher_.Run(Dir(), "notes.txt").started);
    EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(RunLauncherTest, AProgramWithoutExecutePermissionIsADocument) {
    Write("script.sh", kReporter, 0644);
    EXPECT_FALSE(RunLauncher::IsProgram(Path("script.sh")));
    EXPECT_TRUE(launcher_.Run(Dir(), "script.sh").started);
    EXPECT_EQ(opened_.size(), 1u);
    EXPECT_EQ(Report(), QString()) << "not run";
}

TEST_F(RunLauncherTest, RecognisesPrograms) {
    Write("script", kReporter, 0755);
    EXPECT_TRUE(RunLauncher::IsProgram(Path("script")));
    EXPECT_TRUE(RunLauncher::IsProgram("/bin/sh"));
    // Directories usually carry execute bits too, so permission alone must not make a program.
    EXPECT_FALSE(RunLauncher::IsProgram("/bin"));
    EXPECT_FALSE(RunLauncher::IsProgram(Path("absent")));
}

TEST_F(RunLauncherTest, ReportsWhatCannotStart) {
    ASSERT_EQ(::mkdir(Path("dir").constData(), 0755), 0);
    struct Case {
        QByteArray name;
        const char* says;
    };
    // It has the execute bit and a "#!" line, yet exec fails because the interpreter does not
    // exist.
    Write("broken", "#!/nonexistent/interpreter\n", 0755);
    // A lone 0xE9 byte is not valid UTF-8. The file exists, so the refusal comes from its name and
    // not from absence.
    Write("caf\xe9", "x", 0644);
    const Case cases[] = {
        {"absent", "Cannot run absent: "},
        {"dir", "Cannot run dir: "},
        {"broken", "Cannot run broken: "},
        {"caf\xe9", "not valid in the system's encoding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const RunLauncher::Outcome outcome = launcher_.Run(Dir(), c.name);
        EXPECT_FALSE(outcome.started);
        EXPECT_TRUE(outcome.message.contains(QString::fromUtf8(c.says))) << outcome.message.toStdString();
    }
    // None of the failures may fall back to the opener.
    EXPECT_TRUE(opened_.empty());
}

TEST_F(RunLauncherTest, ReportsADocumentNothingCanOpen) {
    // The callback reads this flag when called, so changing it after construction still takes
    // effect.
    openerWorks_ = false;
    Write("picture.png", "x", 0644);
    const RunLauncher::Outcome outcome = launcher_.Run(Dir(), "picture.png");
    EXPECT_FALSE(outcome.started);
    EXPECT_TRUE(outcome.message.startsWith(QStringLiteral("Cannot open picture.png")));
}

} // namespace
} // namespace lumo
