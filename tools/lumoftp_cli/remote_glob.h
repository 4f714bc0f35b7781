// Shell-style patterns on the server's names, matched here from a listing rather than by the server: "*"
// any run of characters, "?" one character, "[abc]", "[a-z]" and "[!a-z]" (or "[^a-z]") one character of
// a set or not of it; "\" before one of "*?[]\" takes it as it is. A name that begins with "." is matched
// only by a pattern that begins with one, as in the shell. Characters are UTF-8 sequences where the bytes are
// UTF-8, single bytes where not.
#pragma once

#include <string>
#include <string_view>

namespace lumo::cli {

// Whether the text holds "*", "?" or "[" not escaped by "\".
bool IsPattern(std::string_view text);

bool PatternMatches(std::string_view pattern, std::string_view name);

// The name a text that is no pattern stands for: its escapes taken away ("a\*b" -> "a*b").
std::string LiteralName(std::string_view text);

} // namespace lumo::cli
