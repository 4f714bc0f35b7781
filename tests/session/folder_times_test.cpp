#include "session/folder_times.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <sys/stat.h>

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::int64_t kTop = 1'600'000'000;  // 2020-09-13 12:26:40 UTC
constexpr std::int64_t kSub = 1'234'567'890;  // 2009-02-13 23:31:30 UTC
constexpr std::int64_t kLink = 1'000'000'000; // 2001-09-09 01:46:40 UTC

// The time of the entry itself, a link not followed.
std::int64_t TimeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mtim.tv_sec;
}

class FolderTimesTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Path("top/sub"));
        times_.SetEnabled(true);
    }
    std::string Path(std::string_view name) const { return scratch_.Join(name).string(); }

    test::TempDir scratch_{"folder-times"};
    FolderTimes times_;
};

TEST_F(FolderTimesTest, TheFoldersEnteredGetTheirTimesWhenTheSetEnds) {
    times_.Queued(Path("top"), kTop);
    times_.Queued(Path("top/sub"), kSub);
    times_.Entered(Path("top"));
    times_.Entered(Path("top/sub"));
    EXPECT_NE(TimeOf(Path("top")), kTop) << "nothing is set before the end";
    EXPECT_THAT(times_.Apply(), IsEmpty());
    EXPECT_EQ(TimeOf(Path("top")), kTop);
    EXPECT_EQ(TimeOf(Path("top/sub")), kSub);

    // Forgotten with the set: the next one sets nothing of them.
    fs::create_directory(Path("top/sub/new"));
    EXPECT_THAT(times_.Apply(), IsEmpty());
    EXPECT_NE(TimeOf(Path("top/sub")), kSub);
}

// Only what the listing gave, for folders the set filled, while kept times are on.
TEST_F(FolderTimesTest, NothingIsSetWithoutATimeAnEntryOrTheSetting) {
    const std::int64_t before = TimeOf(Path("top"));
    struct Case {
        const char* name;
        bool enabled;
        std::optional<std::int64_t> time;
        bool entered;
        bool cleared;
    };
    for (const Case& c : {Case{"no time in the listing", true, std::nullopt, true, false},
                          Case{"queued, never entered", true, kTop, false, false},
                          Case{"times not kept", false, kTop, true, false},
                          Case{"the set ended with the connection", true, kTop, true, true}}) {
        SCOPED_TRACE(c.name);
        times_.SetEnabled(c.enabled);
        times_.Queued(Path("top"), c.time);
        if (c.entered)
            times_.Entered(Path("top"));
        if (c.cleared)
            times_.Clear();
        EXPECT_THAT(times_.Apply(), IsEmpty());
        EXPECT_EQ(TimeOf(Path("top")), before);
    }
}

// A folder gone before the end is a line in the log; a link that took a folder's place gets the time itself,
// and the folder it points to keeps its own.
TEST_F(FolderTimesTest, ATimeThatCannotBeSetIsALineAndALinkIsNeverFollowed) {
    times_.Queued(Path("gone"), kTop);
    times_.Queued(Path("link"), kLink);
    times_.Queued(Path("top/sub"), kSub);
    fs::create_directory(Path("gone"));
    times_.Entered(Path("gone"));
    times_.Entered(Path("link"));
    times_.Entered(Path("top/sub"));
    fs::remove(Path("gone"));
    fs::create_directory_symlink(Path("top"), Path("link"));
    const std::int64_t topBefore = TimeOf(Path("top"));
    EXPECT_THAT(times_.Apply(), ElementsAre("The folder " + Path("gone") +
                                            " keeps the time of its download: No such file or directory"));
    EXPECT_EQ(TimeOf(Path("link")), kLink);
    EXPECT_EQ(TimeOf(Path("top")), topBefore);
    EXPECT_EQ(TimeOf(Path("top/sub")), kSub) << "the others are set all the same";
}

} // namespace
} // namespace lumo
