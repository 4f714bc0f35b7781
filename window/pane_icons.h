// The pictures of the panes' three image indices (directory, file, server entry), each at 16 and 32 pixels:
// the style's standard icons for a directory and a file, a server drawn in code. Made once, after the
// application object exists.
#pragma once

#include <QIcon>

namespace lumo {

// The icon of an image index (PaneImage); an index outside the three gives an empty icon.
const QIcon& PaneIcon(int image);

} // namespace lumo
