// A caption as a screen reader should say it: without the "&" that marks the accelerator key.
#pragma once

#include <QString>

namespace lumo {

inline QString PlainCaption(const QString& caption) {
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i; // "&&" is a literal "&"; "&x" is x
        plain += caption[i];
    }
    return plain.trimmed();
}

} // namespace lumo
