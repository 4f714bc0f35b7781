// The space-separated fields of one directory listing line, as every listing rule reads them.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace lumo {

// Splits a line at runs of spaces (tabs are ordinary characters). A field counts only when a space
// follows it, so the last field of a line that does not end in a space reads as empty, like every field
// beyond the end. A line that begins with a space has an empty field 0. The fields are views into the
// line, which must outlive this object.
class ListingFields {
public:
    // The rules read no field beyond index 7; the rest after eight fields covers what follows.
    static constexpr std::size_t kStoredFields = 8;
    static constexpr std::size_t kMaxRestLength = 999;

    explicit ListingFields(std::string_view line) {
        std::size_t position = 0;
        for (std::size_t index = 0; index < kStoredFields; ++index) {
            const std::size_t end = line.find(' ', position);
            if (end == std::string_view::npos) {
                // No space follows: this field and all later ones read as empty, and so does the rest.
                position = line.size();
                break;
            }
            fields_[index] = line.substr(position, end - position);
            position = line.find_first_not_of(' ', end);
            if (position == std::string_view::npos)
                position = line.size();
        }
        rest_ = line.substr(position, kMaxRestLength);
    }

    std::string_view operator[](std::size_t index) const {
        return index < kStoredFields ? fields_[index] : std::string_view{};
    }

    // The line's own text after eight fields and the spaces after each, inner spaces kept; empty when the
    // line has fewer than eight fields.
    std::string_view RestAfterEightFields() const { return rest_; }

private:
    std::array<std::string_view, kStoredFields> fields_{};
    std::string_view rest_;
};

} // namespace lumo
