// The screenshot the metainfo shows, made again: the window offscreen, logged in to the demo server of
// tools/run.sh, saved into the build tree. Copied over data/screenshots/main-window.png when the window
// changes (README: "The screenshot").
#include "stores/password_store.h"
#include "tests/support/child_process.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/posix_socket.h"
#include "tests/support/temp_dir.h"
#include "tests/window/scripted_questions.h"
#include "window/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace lumo::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 20000;
const QSize kShotSize(1100, 700);

// The demo server's "PORT <n>" line, or 0.
std::uint16_t AnnouncedPort(int fd) {
    std::string text;
    while (text.find('\n') == std::string::npos) {
        if (WaitFor(fd, POLLIN, kWaitMs) != Readiness::Ready)
            return 0;
        char buffer[64];
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count == 0 || (count < 0 && errno != EINTR))
            return 0;
        if (count > 0)
            text.append(buffer, static_cast<std::size_t>(count));
    }
    unsigned port = 0;
    return std::sscanf(text.c_str(), "PORT %u", &port) == 1 ? static_cast<std::uint16_t>(port) : 0;
}

// Enough colours that the window was drawn, not left blank.
int ColourCount(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    }
    return static_cast<int>(colours.size());
}

TEST(Screenshot, WindowWithTheDemoServerIsMadeAgain) {
    QApplication::setQuitOnLastWindowClosed(false);
    TempDir dir("lumoftp-screenshot.");
    const fs::path list = dir.Join("list");
    const fs::path local = dir.Join("Documents");
    fs::create_directories(list);
    fs::create_directories(local / "Projects");
    for (const char* name : {"holiday.jpg", "notes.txt", "report.pdf"})
        std::ofstream(local / name) << "A file to send to the server.\n";

    ChildProcess demo;
    std::string error;
    ASSERT_TRUE(demo.Spawn({"/usr/bin/python3", LUMO_DEMO_SERVER, "--root", dir.Join("root").string(),
                            "--list", (list / "ftplist.TXT").string()},
                           dir.Join("demo.log").string(), &error))
        << error;
    const std::uint16_t port = AnnouncedPort(demo.StdoutFd());
    ASSERT_NE(port, 0) << "the demo server announced no port";

    // The local pane shows the working directory.
    const fs::path before = fs::current_path();
    fs::current_path(local);
    ScriptedQuestions questions;
    PasswordStore passwords("lumoftp-screenshot-test");
    auto window = std::make_unique<TForm1>(questions, passwords, ServerListLocation(list, list, true));
    window->resize(kShotSize);
    window->show();
    window->ConnectToUrl(QString("ftp://127.0.0.1:%1/").arg(port));
    const bool listed = PumpUntil(
        [&] {
            return !window->ServerListMode() && !window->PaneBusy() && !window->AppBusySet() &&
                   window->findChild<QComboBox*>("FTPPath")->count() >= 2;
        },
        kWaitMs);
    fs::current_path(before);
    ASSERT_TRUE(listed) << "the window did not log in to the demo server";
    HandlePostedEvents();

    const QImage shot = window->grab().toImage();
    fs::create_directories(fs::path(LUMO_SCREENSHOT).parent_path());
    ASSERT_TRUE(shot.save(LUMO_SCREENSHOT, "PNG")) << LUMO_SCREENSHOT;
    EXPECT_EQ(shot.size(), kShotSize);
    EXPECT_GT(ColourCount(shot), 16);

    // The one in the tree, which the metainfo points at, is of the same making.
    const QImage committed(LUMO_COMMITTED_SCREENSHOT);
    ASSERT_FALSE(committed.isNull()) << LUMO_COMMITTED_SCREENSHOT << " is missing";
    EXPECT_EQ(committed.size(), shot.size());
}

} // namespace
} // namespace lumo::test
