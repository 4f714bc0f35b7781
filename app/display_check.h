// Whether the program can open a window at all. Without a display Qt would abort with a message about
// platform plugins; the program says plainly what is missing instead.
#pragma once

#include <optional>
#include <string>

namespace lumo {

// Why no window can be shown, or none when a display looks usable. A platform chosen with QT_QPA_PLATFORM
// is trusted as it is.
std::optional<std::string> MissingDisplay();

} // namespace lumo
