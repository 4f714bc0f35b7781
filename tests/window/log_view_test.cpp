// The log across the bottom of the window: it follows its end unless the user scrolled up, and long lines
// wrap.
#include "tests/support/event_loop_wait.h"
#include "window/log_view.h"

#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace lumo {
namespace {

class LogViewTest : public testing::Test {
protected:
    void SetUp() override {
        log_.resize(400, 120);
        log_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&log_));
    }
    void Append(int lines, const QString& text = "a line") {
        for (int i = 0; i < lines; ++i)
            log_.AppendLine(text + QString::number(i));
        log_.Flush();
        test::HandlePostedEvents(); // the layout the document does after the append
    }
    QScrollBar* Bar() { return log_.verticalScrollBar(); }
    bool AtEnd() { return Bar()->value() == Bar()->maximum(); }

    LogView log_;
};

TEST_F(LogViewTest, ItFollowsTheEndAlsoAfterALongLine) {
    Append(50);
    ASSERT_GT(Bar()->maximum(), 0);
    EXPECT_TRUE(AtEnd());
    Append(1, QString(5000, u'x'));
    EXPECT_TRUE(AtEnd());
    Append(50);
    EXPECT_TRUE(AtEnd());
    EXPECT_EQ(log_.horizontalScrollBar()->maximum(), 0) << "long lines wrap";
}

TEST_F(LogViewTest, ItStaysWhereTheUserScrolledUpAndFollowsAgainAtTheEnd) {
    Append(50);
    Bar()->triggerAction(QAbstractSlider::SliderToMinimum);
    Append(50);
    EXPECT_EQ(Bar()->value(), 0) << "the user reads above";
    Bar()->triggerAction(QAbstractSlider::SliderToMaximum);
    Append(50, QString(3000, u'y'));
    EXPECT_TRUE(AtEnd());
}

} // namespace
} // namespace lumo
