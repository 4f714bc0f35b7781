// The local paths of a drag from another program: file URIs only, their bytes as the file system has them.
#include "window/dropped_files.h"

#include <QMimeData>
#include <gtest/gtest.h>
#include <optional>

namespace lumo {
namespace {

// One row of the table: the raw bytes of a text/uri-list and the result expected for them. No
// value means that the drop as a whole yields nothing, which the type keeps apart from an empty
// list.
struct DropCase {
    const char* name;
    QByteArray uriList;
    std::optional<QList<QByteArray>> paths;
};

class DroppedFilesTest : public testing::TestWithParam<DropCase> {};

// The list goes in as raw bytes, not as parsed URLs, so that line ends, comment lines and percent
// escapes reach the function just as the row spells them.
TEST_P(DroppedFilesTest, NamesLocalFilesOnly) {
    QMimeData data;
    data.setData("text/uri-list", GetParam().uriList);
    EXPECT_EQ(DroppedLocalPaths(&data), GetParam().paths);
}

using Paths = QList<QByteArray>;
INSTANTIATE_TEST_SUITE_P(
    Rows, DroppedFilesTest,
    testing::Values(DropCase{"one_file", "file:///home/u/a.txt\r\n", Paths{"/home/u/a.txt"}},
                    DropCase{"folder_and_file", "file:///home/u/My%20folder/\r\nfile:///tmp/b\r\n",
                             Paths{"/home/u/My folder", "/tmp/b"}},
                    DropCase{"localhost", "file://localhost/etc/hosts", Paths{"/etc/hosts"}},
                    DropCase{"comments_and_blank_lines", "# from a file manager\r\n\r\nfile:///a\n",
                             Paths{"/a"}},
                    DropCase{"bytes_not_utf8", "file:///home/u/caf%E9%FF", Paths{"/home/u/caf\xe9\xff"}},
                    DropCase{"utf8", "file:///home/u/gr%C3%BC%C3%9Fe",
                             Paths{"/home/u/gr\xc3\xbc\xc3\x9f"
                                   "e"}},
                    DropCase{"root", "file:///", Paths{"/"}},
                    DropCase{"other_host", "file://server/share/a", std::nullopt},
                    DropCase{"web_address", "https://example.com/a", std::nullopt},
                    DropCase{"one_of_them_not_local", "file:///a\r\nsmb://server/b\r\n", std::nullopt},
                    DropCase{"zero_byte", "file:///a%00b", std::nullopt},
                    DropCase{"relative", "a.txt", std::nullopt},
                    DropCase{"nothing", "# only a comment\r\n", std::nullopt}),
    [](const testing::TestParamInfo<DropCase>& row) { return std::string(row.param.name); });

// setText fills text/plain only, so a file address that is merely text does not count as a dropped
// file.
TEST(DroppedFiles, NoneWithoutAUriList) {
    QMimeData text;
    text.setText("file:///a");
    EXPECT_EQ(DroppedLocalPaths(&text), std::nullopt);
    EXPECT_EQ(DroppedLocalPaths(nullptr), std::nullopt);
}

} // namespace
} // namespace lumo
