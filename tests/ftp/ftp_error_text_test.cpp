// The engine's errors in words, and the one-line messages the driver prints.
#include "ftp/ftp_error_text.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace lumo {
namespace {

using enum FtpError;

TEST(FtpErrorText, EveryValueHasWordsOfItsOwn) {
    std::set<std::string_view> seen;
    for (int value = 0; value <= static_cast<int>(ftpeTransfer); ++value) {
        const auto error = static_cast<FtpError>(value);
        const std::string_view text = FtpErrorText(error);
        EXPECT_FALSE(text.empty()) << value;
        if (error != ftpeReserved25) {
            EXPECT_TRUE(seen.insert(text).second) << value << " shares \"" << text << "\"";
        }
    }
    EXPECT_EQ(FtpErrorText(static_cast<FtpError>(29)), "Unknown Error");
}

struct DescriptionCase {
    FtpError error;
    std::string additionalText;
    std::string line;
};

class FtpErrorDescription : public testing::TestWithParam<DescriptionCase> {};

TEST_P(FtpErrorDescription, NamesTheCauseInOneLine) {
    EXPECT_EQ(DescribeFtpError(GetParam().error, GetParam().additionalText), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, FtpErrorDescription,
    testing::Values(
        DescriptionCase{ftpeLocalOpen, "/tmp/a b.bin", "cannot open the local file /tmp/a b.bin"},
        DescriptionCase{ftpeLocalWrite, "/dev/full", "cannot write the local file /dev/full"},
        DescriptionCase{ftpeLocalRead, "up.bin", "cannot read the local file up.bin"},
        DescriptionCase{ftpeNoRemoteFile, "", "no remote file name given"},
        DescriptionCase{ftpeConnectionRefused, "Connection Refused", "Connection Refused (error 12)"},
        DescriptionCase{ftpeAccessDenied, "Error", "Access denied (error 27)"},
        DescriptionCase{ftpeTimeout, "Error", "timeout (error 8)"},
        DescriptionCase{ftpeUnexpectedReply, "Error", "Unexpected reply from the server (error 13)"},
        DescriptionCase{static_cast<FtpError>(99), "Error", "Unknown Error (error 99)"}));

} // namespace
} // namespace lumo
