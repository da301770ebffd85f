#include "plane_reader.h"

#include <cstring>

namespace {

constexpr unsigned char kTextEnd = 0x1A;
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

constexpr bool is_separator(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

// Parses an optional sign and at least one digit at `at`, wrapping in 32
// bits; moves `at` past them. False (and `at` unmoved) when there is no digit.
bool parse_wrapping_decimal(const char*& at, const char* end, std::uint32_t& number) {
    const char* p = at;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end || static_cast<unsigned char>(*p) - unsigned{'0'} >= 10) return false;
    std::uint32_t magnitude = 0;
    while (p < end && static_cast<unsigned char>(*p) - unsigned{'0'} < 10) {
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(*p++ - '0');
    }
    number = negative ? 0u - magnitude : magnitude;
    at = p;
    return true;
}

}  // namespace

bool PlaneReader::next_block() {
    if (text_ended_ || !file_.refill()) {
        text_ended_ = true;
        return false;
    }
    at_ = file_.begin();
    end_ = file_.end();
    file_.consume(static_cast<std::size_t>(end_ - at_));
    if (const void* stop = std::memchr(at_, kTextEnd, static_cast<std::size_t>(end_ - at_))) {
        end_ = static_cast<const unsigned char*>(stop);
        text_ended_ = true;
    }
    return true;
}

bool read_plane_token(PlaneReader& reader, std::string& token) {
    if (reader.at_start_) {
        reader.at_start_ = false;
        // A first block shorter than the mark is a file shorter than it (or a
        // pipe that delivers bytes one at a time, which is not worth serving).
        if (reader.next_block() && reader.end_ - reader.at_ >= 3 &&
            std::memcmp(reader.at_, kByteOrderMark, sizeof kByteOrderMark) == 0) {
            reader.at_ += 3;
        }
    }
    // Skip separators, across blocks.
    for (;;) {
        while (reader.at_ < reader.end_ && is_separator(*reader.at_)) ++reader.at_;
        if (reader.at_ < reader.end_) break;
        if (!reader.next_block()) return false;
    }
    // Copy the token, across blocks.
    token.clear();
    for (;;) {
        const unsigned char* start = reader.at_;
        while (reader.at_ < reader.end_ && !is_separator(*reader.at_)) ++reader.at_;
        token.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(reader.at_ - start));
        if (reader.at_ < reader.end_ || !reader.next_block()) return true;
    }
}

bool parse_plane_size(const std::string& token, PlaneSize& size) {
    const char* at = token.data();
    const char* end = at + token.size();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!parse_wrapping_decimal(at, end, width)) return false;
    if (at == end || *at++ != ',') return false;
    if (!parse_wrapping_decimal(at, end, height)) return false;
    size.yoko0 = static_cast<std::uint16_t>(width);
    size.tate0 = static_cast<std::uint16_t>(height);
    return true;
}

void next_plane_cell_general(CellCursor& cursor, std::int32_t& value) {
    const char* at = cursor.at;
    std::uint32_t number = 0;
    if (parse_wrapping_decimal(at, cursor.end, number)) value = static_cast<std::int32_t>(number);
    const void* comma = std::memchr(at, ',', static_cast<std::size_t>(cursor.end - at));
    cursor.at = comma == nullptr ? cursor.end : static_cast<const char*>(comma) + 1;
}
