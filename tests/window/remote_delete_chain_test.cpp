/*
 * Runs two in-memory helpers without a server. One chain takes file and directory names under a
 * start path and hands them back one step at a time; one walk is driven in turns, with NextFolder
 * giving a path to list and Listed taking what that listing held. Start begins both afresh,
 * dropping earlier state. Their orders fit together: a folder comes out after those inside it, so
 * it can be empty when its turn to be removed comes.
 */
#include "window/remote_delete_chain.h"
#include "window/remote_folder_walk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vector>

namespace lumo {
namespace {

using Kind = RemoteDeleteChain::Step::Kind;

struct TakenStep {
    Kind kind;
    std::string path;
    bool operator==(const TakenStep&) const = default;
};

void PrintTo(const TakenStep& step, std::ostream* out) {
    *out << (step.kind == Kind::DeleteFile        ? "DELE "
             : step.kind == Kind::RemoveDirectory ? "RMD "
                                                  : "none ")
         << step.path;
}

TEST(RemoteDeleteChain, FilesGoFirstThenDirectoriesEachInTheirOrder) {
    RemoteDeleteChain chain;
    chain.Start("/pub");
    chain.AddDirectory("d1");
    chain.AddFile("f1");
    chain.AddDirectory("d2");
    chain.AddFile("f2");
    std::vector<TakenStep> steps;
    // Next keeps giving steps until nothing is left, then gives Kind::None, which ends the loop.
    for (RemoteDeleteChain::Step step = chain.Next(); step.kind != Kind::None; step = chain.Next())
        steps.push_back({step.kind, step.path});
    EXPECT_EQ(steps, (std::vector<TakenStep>{{Kind::DeleteFile, "/pub/f1"},
                                             {Kind::DeleteFile, "/pub/f2"},
                                             {Kind::RemoveDirectory, "/pub/d1"},
                                             {Kind::RemoveDirectory, "/pub/d2"}}));
    EXPECT_TRUE(chain.Empty());
}

TEST(RemoteDeleteChain, AfterADirectoryOnlyDirectoriesFollow) {
    RemoteDeleteChain chain;
    chain.Start("/");
    chain.AddDirectory("d");
    EXPECT_EQ(chain.NextDirectory().path, "/d");
    EXPECT_EQ(chain.NextDirectory().kind, Kind::None);
}

TEST(RemoteDeleteChain, ANewChainOrAnEndedSessionForgetsWhatWasLeft) {
    RemoteDeleteChain chain;
    chain.Start("/old");
    chain.AddFile("left");
    chain.AddDirectory("left dir");
    chain.Start("/new");
    EXPECT_TRUE(chain.Empty());
    chain.AddFile("f");
    chain.Clear();
    EXPECT_EQ(chain.Next().kind, Kind::None);
}

// A slash is added only where the directory does not already end in one, and the empty directory
// counts as the root. Spaces are part of the name: "/a b " becomes "/a b /".
TEST(RemoteDeleteChain, ThePrefixHasOneSlash) {
    const struct {
        const char* directory;
        const char* prefix;
    } cases[] = {{"", "/"}, {"/", "/"}, {"/pub", "/pub/"}, {"/pub/", "/pub/"}, {"/a b ", "/a b /"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        EXPECT_EQ(RemoteDeleteChain::Prefix(c.directory), c.prefix);
    }
}

} // namespace
} // namespace lumo

namespace lumo {
namespace {

using ::testing::ElementsAre;
using Entry = RemoteFolderWalk::Entry;

// The deepest-first order is the order of discovery reversed: a, b, a/sub, a/sub/deep comes back
// as deep, sub, b, a.
TEST(RemoteFolderWalk, ListsEachFolderBreadthFirstAndGivesTheFoldersDeepestFirst) {
    RemoteFolderWalk walk;
    walk.Start("/pub", {"a", "b"});
    EXPECT_EQ(walk.NextFolder(), "/pub/a");
    // The entries "." and ".." are dropped; following them would list the same folders again or
    // climb out of the selection.
    walk.Listed({{"x.txt", false}, {"sub", true}, {".", true}, {"..", true}});
    EXPECT_EQ(walk.NextFolder(), "/pub/b");
    walk.Listed({});
    EXPECT_EQ(walk.NextFolder(), "/pub/a/sub");
    walk.Listed({{"deep", true}, {"y.txt", false}});
    EXPECT_EQ(walk.NextFolder(), "/pub/a/sub/deep");
    walk.Listed({{"z.txt", false}});
    EXPECT_EQ(walk.NextFolder(), std::nullopt);
    EXPECT_EQ(walk.FilesFound(), 3u);
    EXPECT_EQ(walk.FoldersFound(), 2u) << "those inside the selected ones";
    EXPECT_THAT(walk.Files(), ElementsAre("/pub/a/x.txt", "/pub/a/sub/y.txt", "/pub/a/sub/deep/z.txt"));
    EXPECT_THAT(walk.FoldersDeepestFirst(), ElementsAre("/pub/a/sub/deep", "/pub/a/sub", "/pub/b", "/pub/a"));
}

// A name holding a slash is neither queued as a folder nor counted as a file.
TEST(RemoteFolderWalk, ANameThatWouldLeaveItsFolderIsNeverTaken) {
    RemoteFolderWalk walk;
    walk.Start("/", {"a"});
    EXPECT_EQ(walk.NextFolder(), "/a");
    walk.Listed({{"../../etc", true}, {"b/c", false}});
    EXPECT_EQ(walk.NextFolder(), std::nullopt);
    EXPECT_EQ(walk.FilesFound(), 0u);
    EXPECT_THAT(walk.FoldersDeepestFirst(), ElementsAre("/a"));
}

TEST(RemoteFolderWalk, StartForgetsAnEarlierWalk) {
    RemoteFolderWalk walk;
    walk.Start("/pub", {"a"});
    ASSERT_TRUE(walk.NextFolder());
    walk.Listed({{"x", false}, {"s", true}});
    walk.Start("/other", {"b"});
    EXPECT_EQ(walk.FilesFound(), 0u);
    EXPECT_EQ(walk.NextFolder(), "/other/b");
    // The folder "s" left from the first walk would turn up here if Start kept the old queue.
    EXPECT_EQ(walk.NextFolder(), std::nullopt);
}

} // namespace
} // namespace lumo
