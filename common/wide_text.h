// wide_text.h - names between UTF-16 (what Windows takes) and UTF-8 (the one
// form the programs hold names in), for the Windows side of os.h.
//
// A Windows name is any sequence of 16-bit units, an unpaired surrogate
// included. So that every name comes back to the file system as the same
// units, the 8-bit form is UTF-8 extended to unpaired surrogates (each one
// written as the three bytes UTF-8 would give its number, the scheme known
// as WTF-8); a well-formed name is plain UTF-8. Nothing here knows Windows:
// the conversions are tested on every system.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace wide_text {

// Appends the 8-bit form of `count` UTF-16 units.
void append_utf8(const char16_t* units, std::size_t count, std::string& out);

// One character taken from the front of 8-bit text.
struct Decoded {
    char32_t code_point;  // a surrogate's own number for an unpaired one
    std::size_t length;   // bytes taken; 0 when the text ends inside a character
};

// Decodes the character at the front of `text` (not empty). A byte that
// starts no character, or a sequence broken off by another character, is
// taken alone as U+FFFD, so decoding always moves on.
Decoded decode_one(std::string_view text);

// The UTF-16 units of a code point: 1 or 2, written to `units`.
std::size_t utf16_of(char32_t code_point, char16_t units[2]);

// The UTF-16 form of 8-bit text; false (with `out` unspecified) when the
// text is not in the 8-bit form, since such a name could only reach the
// file system changed.
bool utf16_of_utf8(std::string_view text, std::u16string& out);

}  // namespace wide_text
