// Sizes as people read them: "512 bytes", "4.0 MiB" (binary units, one decimal), and the exact count with
// the locale's digit grouping for the tooltip ("4,194,304 bytes").
#pragma once

#include <QString>
#include <cstdint>

namespace lumo {

QString ReadableSize(std::int64_t bytes);
QString ExactSize(std::int64_t bytes);

} // namespace lumo
