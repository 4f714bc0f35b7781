// The driver end to end against pyftpdlib and vsftpd started by the fixture: listings, downloads and
// uploads byte-exact, resume, refusals and the log.
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/ipv6_loopback.h"
#include "tests/support/posix_socket.h"
#include "tests/support/pyftpd_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/stalled_listener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/support/vsftpd_server.h"
#include "tests/tools/driver_run.h"
#include "tests/tools/url_text.h"
#include "tools/lumoftp_cli/cli_session.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace lumo::cli {
namespace {

using lumo::test::PatternBytes;
using lumo::test::ReadWholeFile;
using lumo::test::SameBytes;
using lumo::test::ServerKind;
using lumo::test::WriteWholeFile;
using test::Outcome;
using test::PercentEncoded;
using test::RunDriver;

// Gives only the start of the driver's figures line, because the time after "ms=" differs from run
// to run; the tests compare it with starts_with. The text after the number keeps a longer one from
// matching: "bytes=5 ms=" is not the beginning of "bytes=50 ms=".
std::string FiguresLine(std::int64_t bytes) {
    return "bytes=" + std::to_string(bytes) + " ms=";
}

// Each test starts a server of its own: the driver's tests see a fresh root directory.
class CliEndToEndBase : public testing::Test {
protected:
    // A failed ASSERT leaves only this function, not the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE. On success both the server and the local directory are
    // ready.
    void StartServer(ServerKind kind) {
        server_ = lumo::test::NewServer(kind);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        ASSERT_TRUE(local_.Create("lumo-cli-", &error)) << error;
    }

    // Anonymous, with the password this server wants, relative to the login directory.
    std::string Url(const std::string& path) const {
        // The password is percent-encoded so that none of its characters can be read as a
        // delimiter of the URL. The path is put in as it is, so callers pass names that need no
        // encoding.
        return "ftp://anonymous:" + PercentEncoded(server_->AnonymousPassword()) +
               "@127.0.0.1:" + std::to_string(server_->Port()) + "/" + path;
    }
    // Reaches the server's files directly on disk, so a test can prepare and check them without
    // going through the FTP code under test.
    std::string ServedPath(const std::string& name) const { return server_->RootDir() + "/" + name; }
    std::string LocalPath(const std::string& name) const { return local_.Path() + "/" + name; }

    // Null until the fixture's SetUp has made a server; Url() and ServedPath() dereference it
    // without a check, so they may be called only after that.
    std::unique_ptr<lumo::test::RealFtpServer> server_;
    lumo::test::TempDir local_;
};

class CliEndToEndTest : public CliEndToEndBase, public testing::WithParamInterface<ServerKind> {
protected:
    // A fatal failure in SetUp keeps googletest from running the test body, which would otherwise
    // work with a server that did not start.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartServer(GetParam())); }
};

TEST_P(CliEndToEndTest, ListsTheUrlsDirectory) {
    mkdir(ServedPath("docs").c_str(), 0755);
    mkdir(ServedPath("docs/inner").c_str(), 0755);
    ASSERT_TRUE(WriteWholeFile(ServedPath("docs/a.txt"), "hello"));
    ASSERT_TRUE(WriteWholeFile(ServedPath("docs/with space.bin"), PatternBytes(2048, 1)));
    // A file beside the directory: it would show up in the comparison if the driver listed the
    // root instead of the path in the URL.
    ASSERT_TRUE(WriteWholeFile(ServedPath("elsewhere.txt"), "not listed"));

    const Outcome outcome = RunDriver({"ls", Url("docs/")});
    ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
    // A set, because the two servers need not list entries in the same order. Kind, name and size
    // are compared; the date is left out since it depends on when the test runs.
    std::set<std::tuple<std::string, std::string, std::string>> entries;
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind, name, size, date;
        std::getline(fields, kind, '\t');
        std::getline(fields, name, '\t');
        std::getline(fields, size, '\t');
        // Without a delimiter argument this takes the whole rest of the line as the date. A line
        // with fewer than three tabs leaves the date empty and fails the check below.
        std::getline(fields, date);
        EXPECT_FALSE(date.empty()) << line;
        // The size is compared for files alone. What a server reports as the size of a directory
        // is its own matter, so that field is blanked to match the expected entry.
        if (kind == "f")
            entries.emplace(kind, name, size);
        else
            entries.emplace(kind, name, "");
    }
    const std::set<std::tuple<std::string, std::string, std::string>> expected = {
        {"d", "inner", ""}, {"f", "a.txt", "5"}, {"f", "with space.bin", "2048"}};
    EXPECT_EQ(entries, expected) << outcome.out;
}

// Sizes around the 2048-byte block and one of some megabytes, on both servers.
using SizeParam = std::tuple<ServerKind, std::int64_t>;

class CliTransferSizeTest : public CliEndToEndBase, public testing::WithParamInterface<SizeParam> {
protected:
    // The server kind is the first half of the parameter; the second half, the size, is read by
    // the test bodies through Size().
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartServer(std::get<0>(GetParam()))); }
    std::int64_t Size() const { return std::get<1>(GetParam()); }
};

TEST_P(CliTransferSizeTest, DownloadsByteExact) {
    mkdir(ServedPath("files").c_str(), 0755);
    // The size is also the seed of the pattern, so each size has content of its own. With size 0
    // the string is empty, and an empty file must still arrive as a file.
    const std::string bytes = PatternBytes(Size(), static_cast<std::uint32_t>(Size()));
    ASSERT_TRUE(WriteWholeFile(ServedPath("files/remote.bin"), bytes));
    const Outcome outcome = RunDriver({"get", Url("files/remote.bin"), LocalPath("down.bin")});
    ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("down.bin")), bytes));
    EXPECT_TRUE(outcome.out.starts_with(FiguresLine(Size()))) << outcome.out;
}

TEST_P(CliTransferSizeTest, UploadsByteExact) {
    // The seed differs by 7 from the one in the download test, so for the same size the two
    // directions do not move the same pattern.
    const std::string bytes = PatternBytes(Size(), static_cast<std::uint32_t>(Size()) + 7);
    ASSERT_TRUE(WriteWholeFile(LocalPath("up.bin"), bytes));
    const Outcome outcome = RunDriver({"put", LocalPath("up.bin"), Url("stored.bin")});
    ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(ServedPath("stored.bin")), bytes));
    EXPECT_TRUE(outcome.out.starts_with(FiguresLine(Size()))) << outcome.out;
}

// Combine pairs each server with each size. The sizes cover an empty file, a single byte, one
// block and two blocks exactly, one byte past two blocks (4097), and 3145733 bytes, which is no
// whole number of blocks.
INSTANTIATE_TEST_SUITE_P(Servers, CliTransferSizeTest,
                         testing::Combine(lumo::test::BothServers(),
                                          testing::Values<std::int64_t>(0, 1, 2048, 4096, 4097,
                                                                        3 * 1024 * 1024 + 5)),
                         [](const testing::TestParamInfo<SizeParam>& row) {
                             // Test names may hold only letters, digits and underscores, and must
                             // differ within the suite. The size in digits meets both: the largest
                             // row ends in "_3145733_bytes".
                             return lumo::test::ServerKindName(std::get<0>(row.param)) + "_" +
                                    std::to_string(std::get<1>(row.param)) + "_bytes";
                         });

// Passive by default, active when asked, over IPv4 and IPv6 (ftp://[::1]:PORT/): ls, get and put all work,
// byte-exact, and the log shows the data command of the mode.
struct ModeCase {
    ServerKind kind;
    lumo::test::IpFamily family;
    std::string option; // empty: the default
    // The beginning of the command expected in the log. For PORT and EPRT it stops before the port
    // number, which changes with every run.
    std::string dataCommand;
};

// Googletest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ModeCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* out) {
    *out << lumo::test::ServerKindName(c.kind) << (c.family == lumo::test::IpFamily::V6 ? " ipv6 " : " ipv4 ")
         << (c.option.empty() ? "(default)" : c.option);
}

class CliModeTest : public CliEndToEndBase, public testing::WithParamInterface<ModeCase> {
protected:
    // The skip comes before the server is made, since a server on ::1 could not start without that
    // address. A skipped SetUp also skips the test body, so the null server_ is never touched.
    // StartServer() is not used here because it takes no address family.
    void SetUp() override {
        if (GetParam().family == lumo::test::IpFamily::V6 && !lumo::test::Ipv6LoopbackAvailable())
            GTEST_SKIP() << lumo::test::kNoIpv6Loopback;
        server_ = lumo::test::NewServer(GetParam().kind, GetParam().family);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        ASSERT_TRUE(local_.Create("lumo-cli-", &error)) << error;
    }
    std::string HostUrl(const std::string& path) const {
        // An IPv6 address in a URL needs the brackets: its own colons could not be told from the
        // one before the port.
        const std::string host = GetParam().family == lumo::test::IpFamily::V6 ? "[::1]" : "127.0.0.1";
        return "ftp://anonymous:" + PercentEncoded(server_->AnonymousPassword()) + "@" + host + ":" +
               std::to_string(server_->Port()) + "/" + path;
    }
    // Puts the global options before the command word. The log flag goes in first and the mode in
    // front of it, so the active case runs as "--active --log ls URL", and a default case as
    // "--log ls URL".
    Outcome Run(std::vector<std::string> args) const {
        args.insert(args.begin(), "--log");
        if (!GetParam().option.empty())
            args.insert(args.begin(), GetParam().option);
        return RunDriver(args);
    }
};

TEST_P(CliModeTest, ListsDownloadsAndUploads) {
    mkdir(ServedPath("dir").c_str(), 0755);
    // The two directions use different sizes and seeds, so a file mistaken for the other would
    // fail the comparison.
    const std::string down = PatternBytes(100003, 12);
    const std::string up = PatternBytes(70001, 13);
    ASSERT_TRUE(WriteWholeFile(ServedPath("dir/down.bin"), down));
    ASSERT_TRUE(WriteWholeFile(LocalPath("up.bin"), up));

    // The listing has to run before the upload: down.bin is still the only entry then, so the
    // output must begin with its line. Afterwards up.bin would be there too and might come first.
    const Outcome listed = Run({"ls", HostUrl("dir/")});
    ASSERT_EQ(listed.status, kExitSuccess) << listed.err;
    EXPECT_TRUE(listed.out.starts_with("f\tdown.bin\t100003\t")) << listed.out;
    // The line break and "> " tie the match to the start of a line the client sent, so the same
    // word inside a server's reply does not count.
    EXPECT_NE(listed.err.find("\n> " + GetParam().dataCommand), std::string::npos) << listed.err;

    const Outcome got = Run({"get", HostUrl("dir/down.bin"), LocalPath("down.bin")});
    ASSERT_EQ(got.status, kExitSuccess) << got.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("down.bin")), down));
    EXPECT_NE(got.err.find("\n> " + GetParam().dataCommand), std::string::npos) << got.err;

    const Outcome put = Run({"put", LocalPath("up.bin"), HostUrl("dir/up.bin")});
    ASSERT_EQ(put.status, kExitSuccess) << put.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(ServedPath("dir/up.bin")), up));
    EXPECT_NE(put.err.find("\n> " + GetParam().dataCommand), std::string::npos) << put.err;
}

// Builds five rows for each server. EPSV is expected for passive mode over IPv4 as well as IPv6,
// with or without the option. Active mode uses PORT over IPv4, with the address in comma-separated
// bytes, and EPRT over IPv6, where 2 is the protocol number for that family.
std::vector<ModeCase> ModeCases() {
    using lumo::test::IpFamily;
    std::vector<ModeCase> cases;
    for (const ServerKind kind : {ServerKind::PyFtpd, ServerKind::Vsftpd}) {
        cases.push_back({kind, IpFamily::V4, "", "EPSV"});
        cases.push_back({kind, IpFamily::V4, "--passive", "EPSV"});
        cases.push_back({kind, IpFamily::V4, "--active", "PORT 127,0,0,1,"});
        cases.push_back({kind, IpFamily::V6, "", "EPSV"});
        cases.push_back({kind, IpFamily::V6, "--active", "EPRT |2|::1|"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, CliModeTest, testing::ValuesIn(ModeCases()),
                         [](const testing::TestParamInfo<ModeCase>& row) {
                             const ModeCase& c = row.param;
                             // A test name may not hold a hyphen, so substr(2) drops the two
                             // leading ones: "--active" becomes "active". An empty option is named
                             // "default" instead, which also keeps substr from running past the
                             // end.
                             return lumo::test::ServerKindName(c.kind) +
                                    (c.family == lumo::test::IpFamily::V6 ? "_ipv6_" : "_ipv4_") +
                                    (c.option.empty() ? "default" : c.option.substr(2));
                         });

TEST_P(CliEndToEndTest, ResumedDownloadCompletesThePartialFile) {
    const std::string bytes = PatternBytes(20000, 3);
    ASSERT_TRUE(WriteWholeFile(ServedPath("whole.bin"), bytes));
    ASSERT_TRUE(WriteWholeFile(LocalPath("part.bin"), bytes.substr(0, 10000)));
    // The transfer goes back to 10000 - 5184 = 4816 and runs to the end of the file, so the
    // figures must say 20000 - 4816 = 15184 bytes. A download from the start would say 20000.
    const Outcome outcome = RunDriver({"get", Url("whole.bin"), LocalPath("part.bin"), "--resume"});
    ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("part.bin")), bytes));
    // The overlap of the last 5184 bytes held is fetched again.
    EXPECT_TRUE(outcome.out.starts_with(FiguresLine(20000 - (10000 - 5184)))) << outcome.out;
}

// The remote file's size decides first: a local copy as long needs nothing, a longer one stays as it is
// and the resume fails, and with no local file the download starts from the beginning.
TEST_P(CliEndToEndTest, ResumedDownloadLooksAtTheRemoteSizeFirst) {
    const std::string bytes = PatternBytes(20000, 6);
    ASSERT_TRUE(WriteWholeFile(ServedPath("whole.bin"), bytes));

    ASSERT_TRUE(WriteWholeFile(LocalPath("same.bin"), bytes));
    const Outcome same = RunDriver({"get", Url("whole.bin"), LocalPath("same.bin"), "--resume"});
    EXPECT_EQ(same.status, kExitSuccess) << same.err;
    // Zero bytes in the figures shows that not even the overlap was fetched, and the status is
    // still success.
    EXPECT_TRUE(same.out.starts_with(FiguresLine(0))) << same.out;
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("same.bin")), bytes));

    // The first 20000 bytes are those of the remote file, so nothing but the length, 50000 against
    // 20000, can be the reason for the refusal.
    const std::string longer = bytes + PatternBytes(30000, 7);
    ASSERT_TRUE(WriteWholeFile(LocalPath("longer.bin"), longer));
    const Outcome refused = RunDriver({"get", Url("whole.bin"), LocalPath("longer.bin"), "--resume"});
    EXPECT_EQ(refused.status, kExitTransfer);
    EXPECT_NE(refused.err.find("longer than the remote file"), std::string::npos) << refused.err;
    // A failed transfer prints no figures, so a script reading standard output gets nothing it
    // could take for a result.
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("longer.bin")), longer));

    const Outcome fresh = RunDriver({"get", Url("whole.bin"), LocalPath("fresh.bin"), "--resume"});
    EXPECT_EQ(fresh.status, kExitSuccess) << fresh.err;
    EXPECT_TRUE(fresh.out.starts_with(FiguresLine(20000))) << fresh.out;
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("fresh.bin")), bytes));
}

TEST_P(CliEndToEndTest, ResumedUploadCompletesTheRemoteFile) {
    const std::string bytes = PatternBytes(20000, 4);
    ASSERT_TRUE(WriteWholeFile(LocalPath("whole.bin"), bytes));
    // The remote part is the true beginning of the local file, so only the bytes after it are
    // missing. The comparison covers the whole file and would show a gap, a repeated piece or a
    // wrong offset at the join.
    ASSERT_TRUE(WriteWholeFile(ServedPath("part.bin"), bytes.substr(0, 10000)));
    const Outcome outcome = RunDriver({"put", LocalPath("whole.bin"), Url("part.bin"), "--resume"});
    ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(ServedPath("part.bin")), bytes));
}

// A remote file longer than the local one is not its beginning: the resumed upload fails before anything
// moves and leaves it as it was; one as long needs nothing more.
TEST_P(CliEndToEndTest, ResumedUploadOntoALongerRemoteFileFailsAndLeavesItAlone) {
    const std::string bytes = PatternBytes(20000, 4);
    ASSERT_TRUE(WriteWholeFile(LocalPath("part.bin"), bytes.substr(0, 10000)));
    ASSERT_TRUE(WriteWholeFile(ServedPath("whole.bin"), bytes));
    const Outcome refused = RunDriver({"put", LocalPath("part.bin"), Url("whole.bin"), "--resume"});
    EXPECT_EQ(refused.status, kExitTransfer);
    // The full text is compared because both sizes belong in it, and in the right order: the
    // remote one first, then the local one.
    EXPECT_EQ(refused.err, "lumoftp-cli: Not resumed: the remote file (20000 bytes) is longer than the local "
                           "file (10000 bytes)\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(SameBytes(ReadWholeFile(ServedPath("whole.bin")), bytes));

    ASSERT_TRUE(WriteWholeFile(ServedPath("same.bin"), bytes.substr(0, 10000)));
    // The log is switched on here so that the test can check which commands were sent. Equal
    // content alone would not show whether the file had been stored a second time.
    const Outcome same = RunDriver({"--log", "put", LocalPath("part.bin"), Url("same.bin"), "--resume"});
    EXPECT_EQ(same.status, kExitSuccess) << same.err;
    EXPECT_TRUE(same.out.starts_with(FiguresLine(0))) << same.out;
    EXPECT_EQ(same.err.find("> STOR"), std::string::npos) << same.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(ServedPath("same.bin")), bytes.substr(0, 10000)));
}

// A local copy that is not the remote file's beginning is left as it was, and the message says why.
TEST_P(CliEndToEndTest, ResumedDownloadOfAnotherVersionFailsAndKeepsTheLocalFile) {
    const std::string bytes = PatternBytes(20000, 3);
    ASSERT_TRUE(WriteWholeFile(ServedPath("whole.bin"), bytes));
    // Same length as a genuine part but another seed: at 10000 of 20000 bytes it passes the size
    // check, so only comparing the bytes themselves can tell that it belongs to another file.
    const std::string other = PatternBytes(10000, 4);
    ASSERT_TRUE(WriteWholeFile(LocalPath("part.bin"), other));
    const Outcome outcome = RunDriver({"get", Url("whole.bin"), LocalPath("part.bin"), "--resume"});
    EXPECT_EQ(outcome.status, kExitTransfer);
    EXPECT_TRUE(
        outcome.err.starts_with("lumoftp-cli: Not resumed: the remote file's bytes before 10000 differ "
                                "from the local file's"))
        << outcome.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("part.bin")), other));
}

// A name that turns the text around it shows as the bytes it is.
TEST_P(CliEndToEndTest, ListingEscapesBidirectionalFormattingCharacters) {
    mkdir(ServedPath("dir").c_str(), 0755);
    // The bytes e2 80 ae are U+202E, the right-to-left override, in UTF-8. The hex escape ends at
    // the "t" because that is no hex digit; a letter from a to f there would be taken into the
    // escape.
    ASSERT_TRUE(WriteWholeFile(ServedPath("dir/spoof\xe2\x80\xaetxt.exe"), "x"));
    const Outcome outcome = RunDriver({"ls", Url("dir/")});
    ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
    // The backslashes are doubled, so the output must hold the visible text \xe2\x80\xae and not
    // the three bytes.
    EXPECT_TRUE(outcome.out.starts_with("f\tspoof\\xe2\\x80\\xaetxt.exe\t1\t")) << outcome.out;
}

// The driver writes where its user points it: a link the user names is the user's choice.
TEST_P(CliEndToEndTest, GetWritesThroughALinkTheUserNames) {
    const std::string bytes = PatternBytes(7000, 5);
    ASSERT_TRUE(WriteWholeFile(ServedPath("file.bin"), bytes));
    // The old content is shorter than the download and different from it, so the comparison below
    // fails if the target was left alone.
    ASSERT_TRUE(WriteWholeFile(LocalPath("target.bin"), "old"));
    ASSERT_EQ(::symlink(LocalPath("target.bin").c_str(), LocalPath("link.bin").c_str()), 0);
    const Outcome outcome = RunDriver({"get", Url("file.bin"), LocalPath("link.bin")});
    ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("target.bin")), bytes));
    struct stat info {};
    // lstat looks at the link itself and not at what it points to. It must still be a link: a
    // download that replaced the name with a new file would leave target.bin unchanged and a
    // regular file here.
    ASSERT_EQ(::lstat(LocalPath("link.bin").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_P(CliEndToEndTest, RefusedDownloadFailsAndKeepsTheLocalFile) {
    // The local file exists beforehand to show that it is not emptied or removed for a download
    // the server then refuses.
    ASSERT_TRUE(WriteWholeFile(LocalPath("kept.txt"), "mine"));
    const Outcome outcome = RunDriver({"get", Url("missing.bin"), LocalPath("kept.txt")});
    EXPECT_EQ(outcome.status, kExitRemoteFile);
    EXPECT_TRUE(outcome.err.starts_with("lumoftp-cli: the server refused RETR: 550 ")) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(ReadWholeFile(LocalPath("kept.txt")), "mine");
}

// Runs a shell command line; its exit status, or -1.
int Shell(const std::string& commandLine) {
    const int status = std::system(commandLine.c_str());
    // A shell that ended by a signal has no exit status, hence the -1. So does a failed
    // std::system, whose own -1 does not count as a normal exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep the shell from interpreting anything in a path or URL. The text must not hold
// a single quote itself, since that would end the quoting.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// "-" is standard input for put and standard output for get, pipes included; the figures then go to
// standard error. A standard output that appends to a file keeps what the file held.
TEST_P(CliEndToEndTest, DashIsStandardInputAndOutput) {
    const std::string program = Quoted(LUMO_CLI_PROGRAM);
    const std::string bytes = PatternBytes(300000, 8);
    ASSERT_TRUE(WriteWholeFile(LocalPath("in.bin"), bytes));
    // A file that was never written reads as "(missing)", so a failed check prints that rather
    // than reading an empty optional.
    const auto text = [](const std::string& path) { return ReadWholeFile(path).value_or("(missing)"); };

    // The exit status of a pipeline is that of its last command, here the driver, so Shell()
    // returns it directly.
    EXPECT_EQ(Shell("cat " + Quoted(LocalPath("in.bin")) + " | " + program + " put - " +
                    Quoted(Url("piped.bin")) + " >" + Quoted(LocalPath("put.out")) + " 2>" +
                    Quoted(LocalPath("put.err"))),
              kExitSuccess)
        << text(LocalPath("put.err"));
    EXPECT_TRUE(SameBytes(ReadWholeFile(ServedPath("piped.bin")), bytes));
    // For an upload from standard input the figures go to standard error as well, so standard
    // output stays empty.
    EXPECT_EQ(text(LocalPath("put.out")), "");
    EXPECT_TRUE(text(LocalPath("put.err")).starts_with(FiguresLine(300000))) << text(LocalPath("put.err"));

    // Here the driver comes first in the pipeline and the status of the whole is that of cat. The
    // braces therefore run echo $? right after the driver and keep its status in a file, which is
    // checked below.
    EXPECT_EQ(Shell("{ " + program + " get " + Quoted(Url("piped.bin")) + " - 2>" +
                    Quoted(LocalPath("get.err")) + "; echo $? >" + Quoted(LocalPath("get.status")) +
                    "; } | cat >" + Quoted(LocalPath("got.bin"))),
              0);
    EXPECT_EQ(text(LocalPath("get.status")), "0\n") << text(LocalPath("get.err"));
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("got.bin")), bytes));
    EXPECT_TRUE(text(LocalPath("get.err")).starts_with(FiguresLine(300000))) << text(LocalPath("get.err"));

    // ">>" opens the file for appending. The result must be the old text followed directly by the
    // download, so the driver may neither truncate its standard output nor write from offset zero.
    ASSERT_TRUE(WriteWholeFile(LocalPath("appended.bin"), "held before "));
    EXPECT_EQ(Shell(program + " get " + Quoted(Url("piped.bin")) + " - >>" +
                    Quoted(LocalPath("appended.bin")) + " 2>/dev/null"),
              kExitSuccess);
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("appended.bin")), "held before " + bytes));
}

// Restores the working directory when it goes.
class WorkingDirectory {
public:
    // With a null buffer getcwd allocates the string itself, as glibc does, and the destructor
    // frees it. The old directory is saved before chdir runs, because the initializer list comes
    // before the body.
    explicit WorkingDirectory(const std::string& path) : saved_(getcwd(nullptr, 0)) {
        changed_ = chdir(path.c_str()) == 0;
    }
    ~WorkingDirectory() {
        // Aborts when the way back fails: the working directory belongs to the whole process, and
        // later tests would run in the wrong place. A null saved_ means that getcwd failed, so
        // there is nowhere to return to.
        if (saved_ && chdir(saved_) != 0)
            std::abort();
        std::free(saved_);
    }
    // A constructor cannot report a failed chdir by a return value, so the caller has to ask here
    // before it uses relative names.
    bool Changed() const { return changed_; }

private:
    char* saved_;
    bool changed_ = false;
};

// "--" ends the options: what follows is taken as it is, a local path that begins with "-" included.
TEST_P(CliEndToEndTest, DoubleDashEndsTheOptions) {
    // The names below have to be relative, because an absolute path begins with "/" and never with
    // "-". The object goes at the end of the test body, before the fixture and its local directory
    // are destroyed.
    WorkingDirectory here(LocalPath(""));
    ASSERT_TRUE(here.Changed());
    ASSERT_TRUE(WriteWholeFile("-dash.bin", "dashing"));
    const Outcome up = RunDriver({"put", "--", "-dash.bin", Url("dash.bin")});
    EXPECT_EQ(up.status, kExitSuccess) << up.err;
    EXPECT_EQ(ReadWholeFile(ServedPath("dash.bin")), "dashing");
    // After "--" the last argument is the local file name although it reads like an option, so the
    // download must create a file called "--resume" in the working directory.
    const Outcome down = RunDriver({"--log", "get", "--", Url("dash.bin"), "--resume"});
    EXPECT_EQ(down.status, kExitSuccess) << down.err;
    EXPECT_EQ(ReadWholeFile("--resume"), "dashing");
    EXPECT_NE(down.err.find("> RETR dash.bin"), std::string::npos) << "not resumed: " << down.err;
}

TEST_P(CliEndToEndTest, UploadOfAMissingLocalFileFails) {
    const Outcome outcome = RunDriver({"put", LocalPath("absent.bin"), Url("never.bin")});
    EXPECT_EQ(outcome.status, kExitLocalFile);
    EXPECT_EQ(outcome.err, "lumoftp-cli: cannot open " + LocalPath("absent.bin") +
                               ": No such file or directory (error 21)\n");
    // The failure must come before anything is stored: not even an empty file may be left on the
    // server.
    EXPECT_NE(access(ServedPath("never.bin").c_str(), F_OK), 0);
}

// A local error says what the system said.
TEST_P(CliEndToEndTest, FullDiskIsNamed) {
    ASSERT_TRUE(WriteWholeFile(ServedPath("some.bin"), PatternBytes(300000, 9)));
    // /dev/full is a Linux device that opens normally and fails each write with "no space left",
    // so the error arises while writing and not on opening.
    const Outcome outcome = RunDriver({"get", Url("some.bin"), "/dev/full"});
    EXPECT_EQ(outcome.status, kExitLocalFile);
    EXPECT_EQ(outcome.err, "lumoftp-cli: cannot write /dev/full: No space left on device (error 22)\n");
}

TEST_P(CliEndToEndTest, WrongPasswordQuotesTheServer) {
    const lumo::test::ScopedEnvironment password(kPasswordVariable, "wrong");
    // The URL names a user but no password, so the wrong one comes from the environment variable
    // set above.
    const Outcome outcome =
        RunDriver({"ls", "ftp://nobody@127.0.0.1:" + std::to_string(server_->Port()) + "/"});
    EXPECT_EQ(outcome.status, kExitLogin);
    // Only the beginning and the end of the message are fixed. Between them stands the server's
    // own wording after its 530, which differs from server to server.
    EXPECT_TRUE(outcome.err.starts_with("lumoftp-cli: login refused: 530 ")) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(" (error 27)\n")) << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

TEST_P(CliEndToEndTest, LogShowsTheConversationWithoutThePassword) {
    const Outcome outcome = RunDriver({"--log", "ls", Url("")});
    ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
    EXPECT_NE(outcome.err.find("> USER anonymous\n"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("> PASS "), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("< 226"), std::string::npos) << outcome.err;
    // vsftpd's greeting names its password on purpose; no line we sent may.
    std::istringstream lines(outcome.err);
    // Only lines that start with "> ", the ones the client sent, are searched for the password.
    // The reply lines are passed over because of the greeting.
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("> ")) {
            EXPECT_EQ(line.find(server_->AnonymousPassword()), std::string::npos) << line;
        }
    }
}

TEST_P(CliEndToEndTest, SessionReportsTheFiguresOfADownload) {
    mkdir(ServedPath("dir").c_str(), 0755);
    const std::string bytes = PatternBytes(100000, 5);
    ASSERT_TRUE(WriteWholeFile(ServedPath("dir/file.bin"), bytes));
    SessionLogin login;
    login.host = "127.0.0.1";
    login.port = server_->Port();
    login.password = server_->AnonymousPassword();

    // Drives the session class directly rather than the program. The calls depend on their order:
    // the login comes first, then the directory change, and the bare name file.bin is found only
    // because of that change.
    CliSession session(nullptr);
    ASSERT_TRUE(session.Login(login)) << session.FailureText();
    ASSERT_TRUE(session.ChangeDirectory("dir")) << session.FailureText();
    TransferFigures figures;
    ASSERT_TRUE(session.Retrieve("file.bin", LocalPath("file.bin"), false, figures)) << session.FailureText();
    EXPECT_EQ(figures.bytes, 100000);
    // Zero is allowed, as a transfer over loopback may finish in less than a millisecond.
    EXPECT_GE(figures.milliseconds, 0);
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("file.bin")), bytes));
    // This refusal follows a successful transfer in the same session, so the text and the status
    // read next must describe it and not an earlier step.
    EXPECT_FALSE(session.ChangeDirectory("no-such-dir"));
    EXPECT_TRUE(session.FailureText().starts_with("the server refused CWD: 550 ")) << session.FailureText();
    EXPECT_EQ(session.FailureStatus(), kExitRemoteFile);
    session.Quit();
}

INSTANTIATE_TEST_SUITE_P(Servers, CliEndToEndTest, lumo::test::BothServers(), lumo::test::ServerKindNamer());

TEST(CliFailureTest, RefusedConnectionNamesHostAndPort) {
    // Nothing listens on this port, so the system refuses the connection at once and no time-out
    // is involved.
    const std::uint16_t port = lumo::test::UnusedLoopbackPort();
    const Outcome outcome = RunDriver({"ls", "ftp://127.0.0.1:" + std::to_string(port) + "/"});
    EXPECT_EQ(outcome.status, kExitConnect);
    EXPECT_EQ(outcome.err, "lumoftp-cli: cannot connect to 127.0.0.1 port " + std::to_string(port) +
                               ": Connection Refused (error 12)\n");
    EXPECT_EQ(outcome.out, "");
}

// A password the engine will not send is not a wrong password.
TEST(CliFailureTest, LineBreakInThePasswordIsNamed) {
    lumo::test::PyFtpdServer server;
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    // CR LF ends an FTP command, so this password sent as it stands would turn "DELE x" into a
    // command of its own. The last argument, 1, overwrites a value that was already set.
    setenv(kPasswordVariable, "secret\r\nDELE x", 1);
    const Outcome outcome = RunDriver({"ls", "ftp://alice@127.0.0.1:" + std::to_string(server.Port()) + "/"});
    // Cleared before the checks, so the variable does not reach the tests that run later in the
    // same process.
    unsetenv(kPasswordVariable);
    EXPECT_EQ(outcome.status, kExitLogin);
    EXPECT_EQ(outcome.err,
              "lumoftp-cli: login not attempted: the password holds a line break, which cannot be "
              "sent (error 27)\n");
}

// A time-out says where and how long.
TEST(CliFailureTest, TimeOutsNameHostPortAndTime) {
    lumo::test::FakeFtpServer silent;
    // The pause of 3000 ms after USER is well beyond the 1 second the client waits, so the client
    // gives up while the connection is still open.
    silent.Greet().Expect("USER ").Pause(3000);
    silent.Start();
    lumo::test::StalledListener stalled;
    struct Case {
        const char* name;
        std::uint16_t port;
        std::string message;
    };
    const Case cases[] = {
        {"no reply", silent.Port(),
         "no reply from 127.0.0.1 port " + std::to_string(silent.Port()) + " within 1 second (error 8)"},
        {"no connection", stalled.Port(),
         "connecting to 127.0.0.1 port " + std::to_string(stalled.Port()) +
             " did not finish within 1 second (error 8)"},
    };
    for (const Case& c : cases) {
        SessionLogin login;
        login.host = "127.0.0.1";
        login.port = c.port;
        // All the time-outs are 1 second, so the message must say "1 second" whichever of the
        // waits runs out.
        CliSession session(nullptr, SessionTimeOuts{1, 1, 1});
        EXPECT_FALSE(session.Login(login)) << c.name;
        // The session's own text has no "lumoftp-cli: " in front; the driver adds that, as the
        // test of the --timeout option shows.
        EXPECT_EQ(session.FailureText(), c.message) << c.name;
        EXPECT_EQ(session.FailureStatus(), kExitConnect) << c.name;
    }
}

// What went wrong, in words, where the server gives no reply that says it.
TEST(CliFailureTest, ServerThatMisbehavesIsDescribed) {
    struct Case {
        const char* name;
        std::function<void(lumo::test::FakeFtpServer&)> script;
        bool download; // get, or else ls
        std::string message;
        int status;
    };
    // The expected text quotes the last reply the script below sends, word for word, so the two
    // must be changed together.
    const std::string lost =
        "the server closed the connection during RETR (its last reply: 150 Opening BINARY "
        "mode data connection for a.bin (100000 bytes).)";
    const Case cases[] = {
        {"control connection lost during a download",
         [](lumo::test::FakeFtpServer& server) {
             // The server announces 100000 bytes, delivers 5000 and then drops the control
             // connection without a final reply. The client has only the 150 to go by and must
             // report the loss instead of taking the short file as complete.
             server.AcceptLogin()
                 .Expect("TYPE I")
                 .Reply("200 Type set\r\n")
                 .Expect("SIZE a.bin")
                 .Reply("213 100000\r\n")
                 .AcceptEpsv()
                 .AcceptData()
                 .Expect("RETR a.bin")
                 .Reply("150 Opening BINARY mode data connection for a.bin (100000 bytes).\r\n")
                 .SendData(PatternBytes(5000, 1))
                 .CloseControl();
         },
         true, lost, kExitTransfer},
        {"reply line of 10 MB",
         [](lumo::test::FakeFtpServer& server) {
             // NOLINTNEXTLINE(bugprone-string-constructor): the line is meant to be far longer than we take
             server.Greet().Expect("USER ").Reply(std::string(10'000'000, 'x')).WaitForClientClose();
         },
         false, "the server sent a reply line longer than 65536 bytes (error 13)", kExitFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh server, because a script is played from its beginning and the two
        // scripts have nothing in common. The script is laid down before Start().
        lumo::test::FakeFtpServer server;
        c.script(server);
        server.Start();
        const std::string url = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/a.bin";
        // The download goes to /dev/null since only the error matters here. The ls case breaks off
        // at the reply to USER, before the path in the URL is ever used.
        const Outcome outcome = c.download ? RunDriver({"get", url, "/dev/null"}) : RunDriver({"ls", url});
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, "lumoftp-cli: " + c.message + "\n");
    }
}

TEST(CliFailureTest, TimeOutOptionBoundsEachWait) {
    lumo::test::FakeFtpServer silent;
    silent.Greet().Expect("USER ").Pause(3000);
    silent.Start();
    const std::string port = std::to_string(silent.Port());
    // The same silence as in the session test above, this time with the limit given on the command
    // line, to show that the option reaches the wait for a reply.
    const Outcome outcome = RunDriver({"--timeout", "1", "ls", "ftp://127.0.0.1:" + port + "/"});
    EXPECT_EQ(outcome.status, kExitConnect);
    EXPECT_EQ(outcome.err,
              "lumoftp-cli: no reply from 127.0.0.1 port " + port + " within 1 second (error 8)\n");
}

TEST(CliFailureTest, PasswordComesFromTheEnvironmentWhenTheUrlHasNone) {
    lumo::test::VsftpdServer server; // it takes one password only
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const std::string url = "ftp://anonymous@127.0.0.1:" + std::to_string(server.Port()) + "/";
    setenv(kPasswordVariable, server.AnonymousPassword().c_str(), 1);
    const Outcome withPassword = RunDriver({"ls", url});
    // The second run repeats the first with nothing changed but the variable. Its failure shows
    // that the password really came from there and that the first login did not succeed for
    // another reason.
    setenv(kPasswordVariable, "wrong", 1);
    const Outcome withWrongPassword = RunDriver({"ls", url});
    unsetenv(kPasswordVariable);
    EXPECT_EQ(withPassword.status, kExitSuccess) << withPassword.err;
    // Any failure will do here; the exact status and message for a wrong password are checked in
    // WrongPasswordQuotesTheServer.
    EXPECT_NE(withWrongPassword.status, kExitSuccess);
}

} // namespace
} // namespace lumo::cli
