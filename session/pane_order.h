// The order of both panes' lists: the image index first (so directories come before files, and server
// entries form a class of their own), then the caption compared byte by byte with only the ASCII letters
// a to z folded to upper case. A caption that is a prefix of another sorts first.
#pragma once

#include <cstdint>
#include <string_view>

namespace lumo {

// The image indices shared by both panes and both image lists; the index is also an item's sort class.
enum PaneImage : int {
    kDirectoryImage = 0,
    kFileImage = 1,
    kServerImage = 2,
};

// What the order looks at in one item: its image index and its caption as bytes (the server's bytes for a
// remote name, the file system's bytes for a local one).
struct PaneItemKey {
    int image = 0;
    std::string_view caption;
};

// Negative, zero or positive as `left` sorts before, with or after `right`.
int PaneOrder(const PaneItemKey& left, const PaneItemKey& right);

inline bool PaneOrderLess(const PaneItemKey& left, const PaneItemKey& right) {
    return PaneOrder(left, right) < 0;
}

// A key cut down to 16 bytes (the image, then the first 15 bytes of the caption folded as PaneOrder folds
// them), for sorting many items: where two prefixes differ they order as PaneOrder orders their keys; where
// they are equal only PaneOrder can tell. Kept in a contiguous array, the prefixes spare a sort most of its
// visits to the captions. Images are 0 to 255.
struct PaneOrderPrefix {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    bool operator==(const PaneOrderPrefix&) const = default;
    bool operator<(const PaneOrderPrefix& other) const {
        return high != other.high ? high < other.high : low < other.low;
    }
};

PaneOrderPrefix PrefixOf(const PaneItemKey& key);

} // namespace lumo
