// The engine's errors in words.
#include "ftp/ftp_error_text.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace lumo {
namespace {

using enum FtpError;

TEST(FtpErrorText, EveryValueHasWordsOfItsOwn) {
    std::set<std::string_view> seen;
    // ftpeTls has to stay the last value, or those after it go unchecked.
    for (int value = 0; value <= static_cast<int>(ftpeTls); ++value) {
        const auto error = static_cast<FtpError>(value);
        const std::string_view text = FtpErrorText(error);
        EXPECT_FALSE(text.empty()) << value;
        // The reserved value must have words too, but it may share them with another value.
        if (error != ftpeReserved25) {
            EXPECT_TRUE(seen.insert(text).second) << value << " shares \"" << text << "\"";
        }
    }
    EXPECT_EQ(FtpErrorText(static_cast<FtpError>(31)), "Unknown Error");
}

} // namespace
} // namespace lumo
