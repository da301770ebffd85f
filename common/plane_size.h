// plane_size.h - a plane file's size line: its token read as the two
// dimensions, and the run's size decided from the three files' size lines.
//
// The size token is read loosely, by the rules atop plane_tokens.h; what it
// repaired is told through plane_repairs.h.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "plane_repairs.h"
#include "plane_tokens.h"
#include "wrapping_decimal.h"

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
    // Whether a number of the two lay outside 0 to 65535 (and so was taken
    // modulo 65536), and whether a cell with a digit other than 0 follows
    // the two (a data line where the size line should be). Cells after the
    // two with no digit or only zeros, as spreadsheets and numerical
    // programs pad the line with, are nothing.
    bool wrapped() const;
    bool more_numbers() const { return more_numbers_; }

private:
    enum class Expect { Sign, FirstDigit, Digit, AfterHeight, Done, Failed };
    Expect expect_ = Expect::Sign;
    int number_ = 0;         // 0: the width, 1: the height
    bool negative_ = false;  // a minus before the number about to start
    WrappingDecimal<65535> numbers_[2];
    bool more_numbers_ = false;
};

// The size a whole token gives; false when it gives none.
bool parse_plane_size(std::string_view token, PlaneSize& size);

// What a file's first token says as a size line.
struct SizeLine {
    bool has_token = false;
    std::optional<PlaneSize> size;  // none when the token does not give both numbers
    bool wrapped = false;           // as PlaneSizeParser::wrapped
    bool more_numbers = false;      // as PlaneSizeParser::more_numbers
    std::uint32_t line = 0;         // the file's line it is on
    RepairQuote quote;              // the start of that line, for a notice
    // Whether its first two numbers are `decided`, the size the run takes.
    bool gives(const PlaneSize& decided) const {
        return size && size->yoko0 == decided.yoko0 && size->tate0 == decided.tate0;
    }
};

// How a read of a plane file went: a token read, none left, or a failed read
// (an I/O error: the text then ended there).
enum class PlaneRead { Token, NoToken, Failed };

// Reads the reader's next token as a size line.
PlaneRead read_size_line(PlaneTokenReader& reader, SizeLine& line);

// The same, for the size alone: false when the text has no token left,
// `size` then untouched; otherwise `size` holds what the token gives,
// nothing when it does not give both numbers.
bool read_plane_size(PlaneTokenReader& reader, std::optional<PlaneSize>& size);

// The run's size from the three files' size lines (blue, green, red), by
// the rules atop plane_tokens.h: the last file with a token decides, so the
// red one where it has one. What the size lines repaired is noted, each in
// its file's `repairs`: the deciding size wrapped or followed by numbers, a
// red file with no token, and each file before the deciding one whose first
// line does not give its size.
struct RunSize {
    std::optional<PlaneSize> size;  // none: no file gives one
    std::size_t from = 0;           // the file that decided (when one has a token)
};
RunSize decide_run_size(const std::array<SizeLine, 3>& lines, std::array<PlaneRepairs, 3>& repairs);
