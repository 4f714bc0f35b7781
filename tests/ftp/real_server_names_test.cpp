// Names that are not UTF-8 on real servers: listed, downloaded and deleted with the bytes the listing
// gave, in active and passive mode.
#include "tests/ftp/engine_session.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumo::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class NamesTest : public RealServerSetupTest {
protected:
    template <typename Request> void Run(EngineSession& session, EngineEvent completion, Request request) {
        session.Clear();
        request();
        ASSERT_TRUE(session.WaitFor(completion)) << session.Dump();
        session.Settle();
        EXPECT_EQ(session.SuccessAt(completion), true) << session.Dump();
        EXPECT_THAT(session.Errors(), IsEmpty());
    }
};

TEST_P(NamesTest, NameThatIsNotUtf8IsListedFetchedAndDeletedByteForByte) {
    // Latin-1 letters, and a lead byte of UTF-8 with no continuation after it.
    const std::string name = "caf\xe9 r\xfc"
                             "ck \xc3(.txt";
    const std::string bytes = PatternBytes(5000, 8);
    ASSERT_TRUE(WriteWholeFile(DiskPath(name), bytes));
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    TLumoFtp& ftp = session.Ftp();

    ASSERT_NO_FATAL_FAILURE(Run(session, EngineEvent::ListingDone, [&] { ftp.ListDirectory(); }));
    ASSERT_THAT(ftp.ListingFiles(), ElementsAre(name));

    ftp.SetRemoteFile(ftp.ListingFiles()[0]);
    ftp.SetLocalFile(LocalPath("copy.bin"));
    ASSERT_NO_FATAL_FAILURE(Run(session, EngineEvent::FileReceived, [&] { ftp.RetrieveFile(false); }));
    EXPECT_EQ(CompareFiles(DiskPath(name), LocalPath("copy.bin")), "");

    ASSERT_NO_FATAL_FAILURE(
        Run(session, EngineEvent::FileDeleted, [&] { ftp.DeleteFile(ftp.ListingFiles()[0]); }));
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent), Contains("DELE " + name + "\r\n"));
    EXPECT_EQ(FileSize(DiskPath(name)), -1) << "the server still holds the file";
}

INSTANTIATE_TEST_SUITE_P(Servers, NamesTest, BothModes(), SetupNamer());

} // namespace
} // namespace lumo::test
