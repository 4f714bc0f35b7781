// The driver's parse command: listing lines in, entries out.
#include "tests/tools/driver_run.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lumo::cli {
namespace {

using test::Outcome;
using test::RunDriver;

// The type goes in as an argument and the listing as the driver's standard input, so these tests
// need neither a server nor a file.
Outcome Parse(const std::string& type, const std::string& input) {
    return RunDriver({"parse", type}, input);
}

TEST(CliParseTest, PrintsOneLinePerAcceptedUnixEntry) {
    // Line ends are mixed on purpose: CR LF, bare LF, and none at all on the last line, which must
    // still be read as an entry. The total line and the tty device line match no output below, and
    // leaving them out is no failure.
    const Outcome outcome =
        Parse("unix", "total 24\r\n"
                      "drwxr-xr-x   2 owner    group         512 Jan  5 12:00 my dir\r\n"
                      "-rw-r--r--   1 owner    group        1234 Mar 14  1997 notes.txt\n"
                      "lrwxrwxrwx   1 owner    group           7 Jan  5 12:00 bin -> usr/bin\n"
                      "crw-rw-rw- 1 root tty 5, 0 Jan 5 12:00 tty\n"
                      "-rw-r--r-- 1 owner group 10 Feb 2 09:30 last without end");
    EXPECT_EQ(outcome.status, kExitSuccess);
    // The fields are kind, name, size and time, parted by tabs. Blanks inside a name stay, while
    // runs of blanks in a date shrink to one: "Mar 14  1997" becomes "Mar 14 1997". The link
    // counts as a directory and keeps its arrow and target in the name.
    EXPECT_EQ(outcome.out, "d\tmy dir\t512\tJan 5 12:00\n"
                           "f\tnotes.txt\t1234\tMar 14 1997\n"
                           "d\tbin -> usr/bin\t7\tJan 5 12:00\n"
                           "f\tlast without end\t10\tFeb 2 09:30\n");
    EXPECT_EQ(outcome.err, "");
}

// A name from a server cannot take the terminal, nor add a field or a line.
TEST(CliParseTest, ServerTextIsEscaped) {
    // The literal is split after \x07 because a hex escape takes every hex digit that follows:
    // joined to the next letter it would read \x07a, one character and another one.
    const Outcome outcome = Parse("unix", "-rw-r--r-- 1 o g 5 Jan 1 2020 \x1b[2J\x1b]0;owned\x07"
                                          "a\tb\n");
    // Each control byte of the name comes out as a backslash, x and two digits, the tab as \x09.
    // Just three real tabs remain, so a script can still split the line into four fields.
    EXPECT_EQ(outcome.out, "f\t\\x1b[2J\\x1b]0;owned\\x07a\\x09b\t5\tJan 1 2020\n");
}

TEST(CliParseTest, TypeNameIsCaseInsensitive) {
    const std::string line = "-rw-r--r-- 1 owner group 10 Feb 2 09:30 plain\n";
    EXPECT_EQ(Parse("UNIX", line).out, "f\tplain\t10\tFeb 2 09:30\n");
    EXPECT_EQ(Parse("Unix", line).out, "f\tplain\t10\tFeb 2 09:30\n");
}

TEST(CliParseTest, WindowsTypeReadsDosLines) {
    // A two-digit year with AM/PM, a four-digit year with a 24-hour clock, and a Unix line, which
    // this type accepts too.
    const Outcome outcome = Parse("windowsnt", "12-20-26  11:21PM       <DIR>          new folder\r\n"
                                               "12-20-2026  23:21              1234 file one.txt \r\n"
                                               "-rw-r--r-- 1 owner group 10 Feb 2 09:30 plain\n");
    EXPECT_EQ(outcome.status, kExitSuccess) << outcome.err;
    // A directory of this format has no size, so its field is empty and two tabs meet, which keeps
    // the time in fourth place. The blank at the end of "file one.txt " belongs to the name and
    // must not be trimmed.
    EXPECT_EQ(outcome.out, "d\tnew folder\t\t12-20-26 11:21PM\n"
                           "f\tfile one.txt \t1234\t12-20-2026 23:21\n"
                           "f\tplain\t10\tFeb 2 09:30\n");
}

TEST(CliParseTest, TypesThatAcceptNothingPrintNothing) {
    // The same kind of line is an entry for the unix type above. Here it gives no output, and the
    // status is still success.
    const Outcome outcome = Parse("mvs", "-rw-r--r-- 1 owner group 10 Feb 2 09:30 plain\n");
    EXPECT_EQ(outcome.status, kExitSuccess);
    EXPECT_EQ(outcome.out, "");
}

TEST(CliParseTest, UnknownTypeIsAUsageError) {
    for (const std::string type : {"ftpstUNIX", "linux", ""}) {
        SCOPED_TRACE("type \"" + type + "\"");
        // No listing is given, so the refusal can only be about the type.
        const Outcome outcome = Parse(type, "");
        EXPECT_EQ(outcome.status, kExitUsage);
        EXPECT_NE(outcome.err.find("unknown server type"), std::string::npos);
    }
}

TEST(CliParseTest, BadCommandLinesAreUsageErrors) {
    // Where an option lacks its value, it either stands last or is followed by the command word,
    // which must not pass for a value.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"parse"},
                                               {"ls"},
                                               {"get", "ftp://h/f"},
                                               {"put", "local"},
                                               {"fly", "x"},
                                               {"--bogus", "ls", "ftp://h/"},
                                               {"--timeout", "ls", "ftp://h/"},
                                               {"--timeout", "0", "ls", "ftp://h/"},
                                               {"--timeout", "-5", "ls", "ftp://h/"},
                                               {"ls", "ftp://h/", "--timeout"},
                                               {"--tls", "ls", "ftp://h/"},
                                               {"--tls=maybe", "ls", "ftp://h/"},
                                               {"--tls=try", "ls", "ftpx://h/"},
                                               {"--trust", "ls", "ftpes://h/"},
                                               {"--trust", "AB:CD", "ls", "ftpes://h/"},
                                               {"--cafile", "ls", "ftpes://h/"},
                                               {"ls", "ftpes://h/", "--cafile"}}) {
        std::string line;
        // Every word brings its own leading blank, so the row without arguments traces as "command
        // line:" and nothing more.
        for (const std::string& arg : args)
            line += " " + arg;
        SCOPED_TRACE("command line:" + line);
        const Outcome outcome = RunDriver(args);
        EXPECT_EQ(outcome.status, kExitUsage);
        EXPECT_NE(outcome.err.find("usage:"), std::string::npos);
        // The usage text belongs on standard error: a script that reads standard output must not
        // take it for data.
        EXPECT_EQ(outcome.out, "");
    }
}

TEST(CliParseTest, StandardStreamsCannotBeResumed) {
    // A lone "-" is the target of get and the source of put.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"get", "ftp://127.0.0.1:1/f", "-", "--resume"},
                                               {"put", "-", "ftp://127.0.0.1:1/f", "--resume"}}) {
        const Outcome outcome = RunDriver(args);
        EXPECT_EQ(outcome.status, kExitUsage) << args[0];
        EXPECT_NE(outcome.err.find("--resume"), std::string::npos) << outcome.err;
    }
}

// Whom to trust means nothing without TLS: said at once, before any connection.
TEST(CliParseTest, TrustAndCaFileNeedTls) {
    // 64 hex digits, so that the value is not refused for its form, as AB:CD is above.
    const std::string fingerprint(64, 'a');
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--trust", fingerprint, "ls", "ftp://127.0.0.1:1/"},
             {"--cafile", "/tmp/ca.pem", "get", "ftp://127.0.0.1:1/f", "/tmp/x"}}) {
        SCOPED_TRACE(args[0]);
        const Outcome outcome = RunDriver(args);
        EXPECT_EQ(outcome.status, kExitUsage);
        // Other usage errors share this status, so the text has to show that the refusal is about
        // TLS.
        EXPECT_NE(outcome.err.find("need TLS"), std::string::npos) << outcome.err;
    }
}

TEST(CliParseTest, BadUrlIsAUsageErrorBeforeAnyConnection) {
    // %0D%0A decodes to CR LF and %20 to a blank. Sent as it stands, the path would end its
    // command line after "a" and start a second command, DELE b.
    const Outcome outcome = RunDriver({"get", "ftp://h/a%0D%0ADELE%20b", "/tmp/never"});
    EXPECT_EQ(outcome.status, kExitUsage);
    EXPECT_NE(outcome.err.find("line break"), std::string::npos);
}

} // namespace
} // namespace lumo::cli
