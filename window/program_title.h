// The program's title: the banner, the start of the window's caption, and the caption of its messages.
#pragma once

namespace lumo {

inline constexpr char kProgramTitle[] = "FTP - Orchard 4.01";

} // namespace lumo
