// The progress line: its figures, and how it stands on the terminal.
#include "tools/lumoftp_cli/progress_meter.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace lumo::cli {
namespace {

// The unit changes exactly at 1024, so 1023 stays in plain bytes, and units above bytes carry one
// decimal. Bytes carry none.
TEST(ProgressMeterTest, SizesInBinaryUnits) {
    EXPECT_EQ(SizeText(0), "0 B");
    EXPECT_EQ(SizeText(1023), "1023 B");
    EXPECT_EQ(SizeText(1024), "1.0 KiB");
    EXPECT_EQ(SizeText(1536), "1.5 KiB");
    // 100 KiB is 100/1024 = 0.098 of a MiB, so the value 12.098 is rounded to 12.1; cutting it off
    // would give 12.0.
    EXPECT_EQ(SizeText(12 * 1024 * 1024 + 100 * 1024), "12.1 MiB");
    EXPECT_EQ(SizeText(std::int64_t{3} << 30), "3.0 GiB");
    EXPECT_EQ(SizeText(std::int64_t{5} << 40), "5.0 TiB");
}

TEST(ProgressMeterTest, LineGivesPercentAndTimeLeftWhereTheSizeIsKnown) {
    ProgressFigures figures;
    figures.name = "debian.iso";
    // 1536 KiB of 4096 KiB is 37.5 percent, shown as 37: the percent is cut down, not rounded. The
    // 2560 KiB still to come take 5 seconds at 512 KiB/s.
    figures.position = 1536 * 1024;
    figures.total = 4 * 1024 * 1024;
    figures.bytesPerSecond = 512 * 1024;
    EXPECT_EQ(ProgressText(figures), "debian.iso  1.5 MiB of 4.0 MiB  37%  512.0 KiB/s  0:00:05 left");
    // A total of -1 means the size is not known. The "of" part, the percent and the time left all
    // go, since each is worked out from the total.
    figures.total = -1;
    EXPECT_EQ(ProgressText(figures), "debian.iso  1.5 MiB  512.0 KiB/s");
    // Past an announced size that was wrong: no percent above a hundred.
    figures.total = 1024;
    EXPECT_EQ(ProgressText(figures), "debian.iso  1.5 MiB  512.0 KiB/s");
}

TEST(ProgressMeterTest, NameIsEscapedAndCutSoTheLineIsNotWrapped) {
    ProgressFigures figures;
    // Escaping turns each control byte into four characters, so the name would take 76 columns
    // uncut: 16 for the escaped start and 60 for the rest.
    figures.name = "\x1b]0;owned\x07" + std::string(60, 'n');
    const std::string line = ProgressText(figures);
    EXPECT_TRUE(line.starts_with("\\x1b]0;owned\\x07nnnn")) << line;
    // Two spaces end the name, so where they stand gives its length after escaping and cutting.
    // The limit is on what is shown, not on the bytes of the name.
    EXPECT_LT(line.find("  0 B"), 40u) << line;
}

TEST(ProgressMeterTest, OneLineRewrittenInPlaceThenLeftStanding) {
    std::ostringstream err;
    ProgressMeter meter(err);
    meter.Start("f.bin", 0, 1000);
    meter.Update(500);
    meter.Finish();
    const std::string text = err.str();
    EXPECT_TRUE(text.starts_with("\rf.bin  0 B of 1000 B  0%")) << text;
    // Searched from the end, so the test does not depend on how many times the line was drawn in
    // between.
    EXPECT_NE(text.rfind("\rf.bin  500 B of 1000 B  50%"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n")) << text;
    // The first line break is also the last character: until Finish the line is redrawn with "\r"
    // alone.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

TEST(ProgressMeterTest, LineGivesWayToAnotherLineAndComesBack) {
    std::ostringstream err;
    ProgressMeter meter(err);
    meter.Start("f.bin", 0, -1);
    // All that Start wrote, less the leading "\r". The name is plain ASCII, so bytes and columns
    // are the same number here.
    const std::size_t width = err.str().size() - 1;
    meter.Erase();
    EXPECT_TRUE(err.str().ends_with("\r" + std::string(width, ' ') + "\r")) << err.str();
    meter.Erase(); // nothing stands there any more
    EXPECT_TRUE(err.str().ends_with("\r" + std::string(width, ' ') + "\r"));
    // The line was erased, so Finish has to draw it again before the line break that leaves it
    // standing.
    meter.Finish();
    EXPECT_TRUE(err.str().ends_with("\rf.bin  0 B  0 B/s\n")) << err.str();
}

TEST(ProgressMeterTest, ResumeCountsFromWhatTheFileHeld) {
    std::ostringstream err;
    ProgressMeter meter(err);
    // The 600 bytes already held count as position, so the first line starts at 600/1000 = 60
    // percent and not at zero.
    meter.Start("f.bin", 600, 1000);
    meter.Finish();
    EXPECT_TRUE(err.str().starts_with("\rf.bin  600 B of 1000 B  60%")) << err.str();
}

} // namespace
} // namespace lumo::cli
