/*
 * Opens the window on a temporary local directory and checks that a pop-up entry hands the
 * selected items to the desktop's file manager as file URLs. The process's current directory
 * decides what the local list shows, so it is set before the window opens and put back afterwards.
 */
#include "tests/support/event_loop_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/window/fake_desktop.h"
#include "tests/window/window_fixture.h"

#include <QAction>
#include <QMenu>
#include <filesystem>
#include <gmock/gmock.h>
#include <unistd.h>

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using testing::UnorderedElementsAre;

// The fake desktop comes first: the window reaches the desktop over its private bus.
class DesktopWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The current directory belongs to the whole process; left in the temporary directory, it
        // would affect the tests that follow.
        before_ = fs::current_path();
        std::string error;
        ASSERT_TRUE(local_.Create("window-desktop", &error)) << error;
    }
    void TearDown() override {
        WindowTest::TearDown();
        fs::current_path(before_);
    }
    // A missing entry is reported but does not end the test, so the caller must check for null.
    QAction* PopupEntry(const QString& text) const {
        for (QAction* action : window_->findChild<QMenu*>("pupLoc")->actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no pop-up entry " << text.toStdString();
        return nullptr;
    }

    FakeDesktop desktop_;
    fs::path before_;
    TempDir local_;
};

TEST_F(DesktopWindowTest, ShowInFolderShowsTheSelectedLocalItems) {
    const fs::path dir = local_.Path();
    ASSERT_TRUE(WriteWholeFile(dir / "a b.txt", "x"));
    fs::create_directories(dir / "sub");
    fs::current_path(dir);
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    QAction* show = PopupEntry("Show in Folder");
    ASSERT_NE(show, nullptr);
    // With nothing selected there is nothing to show, so the entry is off until the selection
    // below.
    EXPECT_FALSE(show->isEnabled());
    Select(LocalList(), {"a b.txt", "sub"});
    ASSERT_TRUE(show->isEnabled());
    show->trigger();
    ASSERT_TRUE(PumpUntil([&] { return !desktop_.fileManager.shown.empty(); }, kWaitMs));
    const QString base =
        QStringLiteral("file://") + QString::fromUtf8(QByteArray::fromStdString(dir.string()));
    // One request carries both items, in either order, with the space written as %20.
    EXPECT_THAT(desktop_.fileManager.shown[0],
                UnorderedElementsAre(base + QStringLiteral("/a%20b.txt"), base + QStringLiteral("/sub")));
}

} // namespace
} // namespace lumo::test
