#include "window/remote_delete_chain.h"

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
