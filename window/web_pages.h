// The two web pages the window opens in the default browser: the program's home page (the About menu) and
// its update page.
#pragma once

namespace lumo {

inline constexpr char kHomePageAddress[] = "https://orchard-ftp.example.org/";
inline constexpr char kUpdatePageAddress[] = "https://orchard-ftp.example.org/update/";

} // namespace lumo
