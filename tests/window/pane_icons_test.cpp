/*
 * Checks the icon lookup by image number: each of the three images is there in both sizes, their
 * pictures differ, and other numbers give a null icon.
 */
#include "session/pane_order.h"
#include "window/pane_icons.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

TEST(PaneIcon, EveryImageComesAtBothSizes) {
    for (const int image : {kDirectoryImage, kFileImage, kServerImage}) {
        SCOPED_TRACE(image);
        const QIcon& icon = PaneIcon(image);
        ASSERT_FALSE(icon.isNull());
        EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
        EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
    }
}

TEST(PaneIcon, TheThreeImagesDiffer) {
    // Icons are compared by their pixels at 16 by 16, since QIcon has no comparison of content.
    const auto key = [](int image) { return PaneIcon(image).pixmap(16, 16).toImage(); };
    EXPECT_NE(key(kDirectoryImage), key(kFileImage));
    EXPECT_NE(key(kFileImage), key(kServerImage));
}

TEST(PaneIcon, AnUnknownImageHasNoPicture) {
    EXPECT_TRUE(PaneIcon(3).isNull());
    EXPECT_TRUE(PaneIcon(-1).isNull());
}

} // namespace
} // namespace lumo
