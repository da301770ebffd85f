// plane_repairs.h - what reading a plane file repaired, kind by kind.
//
// The plane format reads loosely (plane_tokens.h): a value outside 0 to 255
// is taken modulo 256, a cell without a number keeps the value before it, a
// short file repeats its last row. Each such repair is counted here as it is
// made, with the place of the first one and its text as the file has it, so
// that a run can tell the user what it repaired, once per kind, whatever the
// image's size. Finding that place and text costs nothing until a repair
// is made: a file in quiltpart's form never calls note().
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The kinds, in the order a run tells them: those of the size lines before
// the first row, those of the rows after the last. quiltjoin's table of
// notices (quiltjoin/messages.h) has one row per kind, in this order.
enum class Repair : unsigned char {
    None,  // what a cell in quiltpart's form gives
    // The size lines.
    SizeWrapped,      // a red size outside 0 to 65535: taken modulo 65536
    SizeHasMore,      // numbers after the red size's two: a data line where the size line should be
    SizeDiffers,      // a blue or green first line that does not give the size taken: passed over
    NoSizeLine,       // a red file with no token at all: the size taken from another file
    // The rows.
    BlankInLine,      // a blank, tab, lone CR, VT or FF between two tokens of one line: each token read as a row
    NoDataLines,      // a file with no row token: every row of value 0
    FewerRows,        // a row past the file's last data line: the last one repeated
    MoreRows,         // a data line past the rows the size calls for: passed over
    MoreRowsMayFollow,  // a pipe still open after the last row: the lines after it not waited for, nor counted
    ShortRow,         // a data line with fewer cells than the width: the value carried on
    LongRow,          // a data line with a number past the width: passed over
    OutOfRange,       // a number outside 0 to 255: taken modulo 256
    DigitsCut,        // bytes after a cell's digits (12.7, 1e3, 12abc): cut off
    NoNumber,         // a cell with no number (empty, letters, NA): the value before kept
    AfterTheLast,
};
inline constexpr std::size_t kRepairKinds = static_cast<std::size_t>(Repair::AfterTheLast) - 1;

// The kinds that count lines of the file: a line repaired twice (a line
// that blanks split into tokens, each short) counts once.
constexpr bool counts_lines(Repair kind) {
    return kind == Repair::BlankInLine || kind == Repair::MoreRows || kind == Repair::ShortRow ||
           kind == Repair::LongRow;
}

// The kinds whose notice quotes the file: not those about lines that are
// not there.
constexpr bool quotes_text(Repair kind) {
    return kind != Repair::NoSizeLine && kind != Repair::NoDataLines && kind != Repair::FewerRows &&
           kind != Repair::MoreRowsMayFollow;
}

// The first offending cell or line as the file has it, made readable
// (notice_text.h): what a notice quotes.
struct RepairQuote {
    static constexpr std::size_t kCapacity = 96;
    char text[kCapacity] = {};
    std::size_t length = 0;
    bool taken = false;  // set once the text was looked for (it may be empty)
    std::string_view view() const { return {text, length}; }
};

// How often one kind happened, and where first: the line of the file (1 for
// its first line, as an editor counts) and, for a cell, its number in the
// line (1 for the first; 0 for a whole line).
struct RepairSite {
    RepairSite() = default;
    RepairSite(std::uint32_t count_, std::uint32_t line_, std::uint32_t cell_)
        : count(count_), line(line_), cell(cell_) {}
    std::uint32_t count = 0;
    std::uint32_t line = 0;
    std::uint32_t cell = 0;
    std::uint32_t last_line = 0;  // of the last one noted (counts_lines)
    unsigned char separator = 0;  // BlankInLine: the byte that split the line
    RepairQuote quote;
    // Two sites are alike by what happened where; the quote follows from the file.
    bool operator==(const RepairSite& other) const {
        return count == other.count && line == other.line && cell == other.cell && separator == other.separator;
    }
};

class PlaneRepairs {
public:
    // One more repair of `kind` (not None); the place is kept for the first.
    // Out of line and cold: a file in quiltpart's form never calls it.
    // `separator`: for BlankInLine, the byte that split the line.
    [[gnu::cold]] void note(Repair kind, std::uint32_t line, std::uint32_t cell, unsigned char separator = 0);
    const RepairSite& site(Repair kind) const { return sites_[index(kind)]; }
    bool operator==(const PlaneRepairs& other) const { return sites_ == other.sites_; }

    // True when a kind's first site has been noted and its text not yet
    // quoted: the reader then quotes it from the token it has at hand.
    bool wants_quote() const { return wanting_quote_ != 0; }
    // Quotes, for each kind that wants it and whose first site lies on
    // `line`, its cell in `token` (the token's start for a whole line). Called
    // after each token that noted a first site.
    [[gnu::cold]] void quote_from(std::uint32_t line, std::string_view token);
    // Quotes `text` for `kind`'s first site, where it wants one.
    [[gnu::cold]] void quote(Repair kind, std::string_view text);

private:
    static std::size_t index(Repair kind) { return static_cast<std::size_t>(kind) - 1; }
    std::array<RepairSite, kRepairKinds> sites_{};
    std::uint32_t wanting_quote_ = 0;  // first sites noted, not yet quoted
};
