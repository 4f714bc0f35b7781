#include "session/pane_order.h"

#include <algorithm>
#include <cstddef>

namespace lumo {

namespace {

unsigned char FoldAsciiLetter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

} // namespace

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
