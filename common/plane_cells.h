// plane_cells.h - the numbers in a plane file's tokens: the size token and
// the cells of a row token.
//
// Cells are read loosely and never fail, by the rules atop plane_tokens.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "plane_tokens.h"

// The dimensions a size token gives, each the low 16 bits of its number.
struct PlaneSize {
    std::uint16_t yoko0 = 0;
    std::uint16_t tate0 = 0;
};

// Parses "%d,%d": an optional sign and at least one digit, a comma right
// after, again an optional sign and at least one digit; the rest is ignored.
// Numbers wrap in 32 bits (so -1 gives 65535, 70000 gives 4464). The bytes
// are taken as they arrive, so a size token of any length is parsed in a
// few bytes of memory.
class PlaneSizeParser {
public:
    // The token's next bytes. False once the rest of the token no longer
    // matters (the size is decided).
    bool feed(std::string_view bytes);
    // After the token's last bytes: the size, or false when the token does
    // not give both numbers.
    bool result(PlaneSize& size) const;

private:
    enum class Expect { Sign, FirstDigit, Digit, Done, Failed };
    Expect expect_ = Expect::Sign;
    int number_ = 0;  // 0: the width, 1: the height
    bool negative_ = false;
    std::uint32_t magnitude_[2] = {0, 0};
};

// The size a whole token gives; false when it gives none.
bool parse_plane_size(std::string_view token, PlaneSize& size);

// Reads the reader's next token as a size token. False when the text has no
// token left, `size` then untouched; otherwise `size` holds what the token
// gives, nothing when it does not give both numbers.
bool read_plane_size(PlaneTokenReader& reader, std::optional<PlaneSize>& size);

// A position in a row token. Set to the start of the token at every row.
// Nothing is read at or after `end`.
struct CellCursor {
    const char* at;
    const char* end;
};
inline CellCursor cells_of(std::string_view token) { return {token.data(), token.data() + token.size()}; }

// One cell: sets `value` when the cell at the cursor yields a number, then
// moves the cursor just past the next comma at or after it, or to the end of
// the token when there is none.
void next_plane_cell(CellCursor& cursor, std::int32_t& value);

// The same, without the fast path for quiltpart's forms that next_plane_cell
// takes: the definition the fast paths are held against.
void next_plane_cell_general(CellCursor& cursor, std::int32_t& value);

// How many of the first `count` cells of a row token yield no number: those
// take the value that the row starts with, every other cell's value depends
// on the token alone. `count` when none of them yields one.
std::uint32_t cells_before_first_number(std::string_view token, std::uint32_t count);

// `count` cells at the cursor, exactly as `count` calls of next_plane_cell,
// the low 8 bits of the value after each cell stored at out[0],
// out[stride], out[2 * stride] and so on. This is the form for a whole row:
// where the token is in quiltpart's form it takes 64 bytes at a time.
void next_plane_cells(CellCursor& cursor, std::int32_t& value, std::uint32_t count, unsigned char* out,
                      std::size_t stride);

// The first `count` cells of a row token whose bytes come in pieces, as the
// cells of the whole token would give them: the values stored at out[0] to
// out[count - 1], and the value after the last. Each cell's number is
// worked out as its digits arrive; nothing of the token is kept.
class StreamedCells {
public:
    StreamedCells(std::int32_t value, std::uint32_t count, unsigned char* out)
        : value_(value), count_(count), out_(out) {}
    // The token's next piece. False once the `count` cells are done and the
    // rest of the token no longer matters.
    bool feed(std::string_view piece);
    // After the token's last piece: the cells past its end keep the value.
    void finish();

    std::int32_t value() const { return value_; }
    // As cells_before_first_number, once finished.
    std::uint32_t cells_before_first_number() const { return first_number_ < count_ ? first_number_ : count_; }

private:
    void take_number();
    void end_cell();

    enum class Phase { CellStart, AfterSign, Digits, ToComma };
    Phase phase_ = Phase::CellStart;
    bool negative_ = false;
    std::uint32_t magnitude_ = 0;
    std::int32_t value_;
    const std::uint32_t count_;
    std::uint32_t done_ = 0;
    std::uint32_t first_number_ = UINT32_MAX;
    unsigned char* out_;
};
