// Row geometry: how long a stored bitmap row is and how many pad bytes end it.
#include <gtest/gtest.h>

#include <cstdint>

#include "image_formats.h"

namespace {

RowGeometry geometry_for(std::uint16_t yoko0) { return row_geometry(yoko0, 7); }

struct GeometryCase {
    std::uint16_t yoko0;
    std::uint16_t yokoall;
    std::uint16_t redund;
};

TEST(RowGeometry, KnownWidths) {
    const GeometryCase cases[] = {
        {0, 4, 4},          // no pixel: a row is still four pad bytes
        {1, 4, 1},     {2, 8, 2},     {3, 12, 3},   {4, 12, 0},   {5, 16, 1},
        {6, 20, 2},    {7, 24, 3},    {8, 24, 0},   {100, 300, 0}, {101, 304, 1},
        {4097, 12292, 1},                            // the widest row promised to fit a data line
        {21844, 65532, 0},                           // the last width whose row length fits 16 bits
        {21845, 0, 1},                               // 65536 wraps to 0
        {43691, 4, 3},                               // 131076 wraps to 4
        {65535, 0, 3},                               // 196608 wraps to 0
    };
    for (const GeometryCase& c : cases) {
        const RowGeometry geometry = geometry_for(c.yoko0);
        EXPECT_EQ(geometry.yokoall, c.yokoall) << "yoko0 " << c.yoko0;
        EXPECT_EQ(geometry.redund, c.redund) << "yoko0 " << c.yoko0;
        EXPECT_EQ(geometry.yoko0, c.yoko0);
        EXPECT_EQ(geometry.tate0, 7) << "the height is not the geometry's to change";
    }
}

// The row length is defined by a floating-point formula; the library may
// compute it any way that gives the same 16-bit results for every width.
TEST(RowGeometry, MatchesTheFloatingPointFormulaForEveryWidth) {
    for (std::uint32_t width = 0; width <= 0xFFFF; ++width) {
        const double scaled = static_cast<double>(width) * 3.0 / 4.0 - 0.001;
        const auto truncated = static_cast<std::int32_t>(scaled);  // toward zero: -0.001 gives 0
        const auto yokoall = static_cast<std::uint16_t>(truncated * 4 + 4);
        const auto redund = static_cast<std::uint16_t>(static_cast<std::int32_t>(yokoall) -
                                                       3 * static_cast<std::int32_t>(width));
        const RowGeometry geometry = geometry_for(static_cast<std::uint16_t>(width));
        ASSERT_EQ(geometry.yokoall, yokoall) << "yoko0 " << width;
        ASSERT_EQ(geometry.redund, redund) << "yoko0 " << width;
    }
}

TEST(RowGeometry, StoredRowBytesIsTheExactLengthWhereYokoallWraps) {
    struct Case {
        std::uint16_t yoko0;
        std::uint32_t exact;  // 3 * yoko0 and the pad, not cut to 16 bits
    };
    const Case cases[] = {{0, 4},          {1, 4},           {5, 16},          {21844, 65532},
                          {21845, 65536}, {43691, 131076}, {65535, 196608}};
    for (const Case& c : cases) {
        const RowGeometry geometry = geometry_for(c.yoko0);
        EXPECT_EQ(stored_row_bytes(geometry), c.exact) << "yoko0 " << c.yoko0;
        EXPECT_EQ(stored_row_bytes(geometry) & 0xFFFFu, geometry.yokoall) << "yoko0 " << c.yoko0;
    }
}

}  // namespace
