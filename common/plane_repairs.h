// plane_repairs.h - what reading a plane file's rows repaired, kind by kind.
//
// The plane format reads loosely (plane_cells.h, plane_rows.h): a value
// outside 0 to 255 is taken modulo 256, a cell without a number keeps the
// value before it, a short file repeats its last row. Each such repair is
// counted here as it is made, with the place of the first one, so that a
// run can tell the user what it repaired, once per kind, whatever the
// image's size.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// The kinds, in the order a run reports them. None is what a cell in
// quiltpart's form gives.
enum class Repair : unsigned char {
    None,
    FewerRows,   // a row past the file's last data line: the last one repeated
    MoreRows,    // a data line past the rows the size calls for: ignored
    ShortRow,    // a data line with fewer cells than the width: the value carried on
    LongRow,     // a data line with a number past the width: ignored
    OutOfRange,  // a number outside 0 to 255: taken modulo 256
    DigitsCut,   // bytes after a cell's digits (12.7, 1e3, 12abc): cut off
    NoNumber,    // a cell with no number (empty, letters, NA): the value before kept
};
inline constexpr std::size_t kRepairKinds = 7;

// How often one kind happened, and where first: the data line (1 for the
// line after the size line, counting row tokens) and, for a cell, its
// number in the line (1 for the first; 0 for a whole line).
struct RepairSite {
    std::uint32_t count = 0;
    std::uint32_t line = 0;
    std::uint32_t cell = 0;
    bool operator==(const RepairSite&) const = default;
};

class PlaneRepairs {
public:
    // One more repair of `kind` (not None); the place is kept for the first.
    // Out of line and cold: a file in quiltpart's form never calls it.
    [[gnu::cold]] void note(Repair kind, std::uint32_t line, std::uint32_t cell);
    const RepairSite& site(Repair kind) const { return sites_[index(kind)]; }
    bool operator==(const PlaneRepairs&) const = default;

private:
    static std::size_t index(Repair kind) { return static_cast<std::size_t>(kind) - 1; }
    std::array<RepairSite, kRepairKinds> sites_{};
};
