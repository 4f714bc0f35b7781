// Base64 as RFC 4648 writes it (the standard alphabet), for the texts of SSH keys, hashed host names and
// fingerprints.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumo {

// With "=" padding to a multiple of four, unless `pad` is false (as SSH fingerprints are written).
std::string Base64Encode(std::string_view bytes, bool pad = true);
// Nothing for a text that is not base64: a character outside the alphabet, a wrong length, padding inside.
// Padding at the end may be left out.
std::optional<std::string> Base64Decode(std::string_view text);

} // namespace lumo
