// plane_token_ends.h - which bytes end a token (the rules atop
// plane_tokens.h), for the token reader and its scan kernels.
#pragma once

inline constexpr unsigned char kTextEnd = 0x1A;

constexpr bool is_separator(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }
// Where a token ends: a separator, or the byte that ends the text. Every
// such byte is below 0x21, which is what the scan kernels look for.
constexpr bool ends_token(unsigned char byte) { return is_separator(byte) || byte == kTextEnd; }

// The first byte in [at, end) that ends a token, or end, a byte at a time:
// what a scan kernel's wide steps leave.
inline const unsigned char* find_token_end_bytewise(const unsigned char* at, const unsigned char* end) {
    while (at < end && !ends_token(*at)) ++at;
    return at;
}
