#include "session/pane_order.h"

#include "base/ascii.h"

#include <algorithm>
#include <cstddef>

namespace lumo {

namespace {

unsigned char FoldAsciiLetter(char c) {
    return static_cast<unsigned char>(AsciiUpper(c));
}

} // namespace

PaneOrderPrefix PrefixOf(const PaneItemKey& key) {
    // Sixteen bytes, most significant first: the image, then caption bytes, 0 past the end. A caption that
    // is a prefix of another gets the smaller or an equal value, as PaneOrder puts it first.
    unsigned char bytes[16] = {static_cast<unsigned char>(key.image)};
    const std::size_t count = std::min<std::size_t>(key.caption.size(), 15);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i + 1] = FoldAsciiLetter(key.caption[i]);
    }
    PaneOrderPrefix prefix;
    for (int i = 0; i < 8; ++i) {
        prefix.high = (prefix.high << 8) | bytes[i];
        prefix.low = (prefix.low << 8) | bytes[i + 8];
    }
    return prefix;
}

int PaneOrder(const PaneItemKey& left, const PaneItemKey& right) {
    if (left.image != right.image) {
        return left.image < right.image ? -1 : 1;
    }
    const std::size_t common = std::min(left.caption.size(), right.caption.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char a = FoldAsciiLetter(left.caption[i]);
        const unsigned char b = FoldAsciiLetter(right.caption[i]);
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    if (left.caption.size() == right.caption.size()) {
        return 0;
    }
    return left.caption.size() < right.caption.size() ? -1 : 1;
}

} // namespace lumo
