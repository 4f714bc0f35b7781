/*
 * Turns a byte count into translated text, rounded to a binary unit or exact with the locale's
 * digit grouping.
 */
#include "window/size_text.h"

#include <QCoreApplication>
#include <QLocale>

namespace lumo {

QString ReadableSize(std::int64_t bytes) {
    if (bytes == 1)
        return QCoreApplication::translate("lumo::SizeText", "1 byte");
    if (bytes < 1024)
        return QCoreApplication::translate("lumo::SizeText", "%1 bytes").arg(bytes);
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes);
    // A count of 1024 or more passes through the loop at least once, so this is 0 or higher when
    // it indexes kUnits: 1536 becomes 1.5 with unit 0.
    int unit = -1;
    // 1023.96 KiB would read "1024.0 KiB": the next unit takes it.
    while (value >= 1023.95 && unit + 1 < static_cast<int>(std::size(kUnits))) {
        value /= 1024.0;
        ++unit;
    }
    return QLocale().toString(value, 'f', 1) + u' ' + QString::fromLatin1(kUnits[unit]);
}

QString ExactSize(std::int64_t bytes) {
    return QCoreApplication::translate("lumo::SizeText", "%1 bytes")
        .arg(QLocale().toString(qlonglong(bytes)));
}

} // namespace lumo
