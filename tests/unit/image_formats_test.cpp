// The two file formats' bitmap side (image_formats.h): the 54-byte bitmap
// header, what quiltjoin writes and what quiltpart accepts; and the row
// geometry, how long a stored bitmap row is and how many pad bytes end it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "bytes.h"
#include "image_formats.h"

namespace {

std::vector<unsigned char> from_hex(const std::string& hex) {
    const std::string bytes = support::from_hex(hex);
    return {bytes.begin(), bytes.end()};
}

std::vector<unsigned char> header_of(std::uint16_t yoko0, std::uint16_t tate0) {
    const BitmapHeader header = build_bitmap_header(row_geometry(yoko0, tate0));
    return {header.bytes, header.bytes + sizeof header.bytes};
}

TEST(BuildBitmapHeader, WorkedExamples) {
    // The headers of the worked examples' bitmaps (tests/fixtures), the
    // 2 x 2 and 5 x 1 both 70-byte files with 16 bytes of pixel data.
    for (const char* name : {"2x2", "5x1", "3x1"}) {
        const support::Example& example = support::example(name);
        const std::string stored = example.bitmap.substr(0, 54);
        EXPECT_EQ(header_of(static_cast<std::uint16_t>(example.width), static_cast<std::uint16_t>(example.height)),
                  std::vector<unsigned char>(stored.begin(), stored.end()))
            << name;
    }
}

struct SizeFieldCase {
    std::uint16_t yoko0;
    std::uint16_t tate0;
    std::uint32_t file_size;   // offset 2
    std::uint32_t pixel_size;  // offset 34
};

TEST(BuildBitmapHeader, SizeFields) {
    const SizeFieldCase cases[] = {
        {0, 3, 0x42, 12},                      // width 0: each row is four pad bytes
        {3, 0, 0x36, 0},                       // height 0: the header alone
        {0, 0, 54, 0},
        {21844, 2, 54 + 2 * 65532, 2 * 65532},  // the widest row whose length fits 16 bits
        {21845, 1, 54 + 65536, 65536},         // yokoall wraps to 0; the fields stay exact
        {21845, 3, 54 + 3 * 65536, 3 * 65536},
        {43691, 2, 54 + 2 * 131076, 2 * 131076},
        {65535, 21845, 4294901814u, 4294901760u},  // 196608-byte rows: the largest file that fits 32 bits
        {65535, 21846, 0, 0},                  // one row more does not fit: both fields 0
        {65535, 65535, 0, 0},
        {21844, 65535, 54 + 65535u * 65532u, 65535u * 65532u},  // the largest without a wrapping yokoall
    };
    for (const SizeFieldCase& c : cases) {
        const std::vector<unsigned char> header = header_of(c.yoko0, c.tate0);
        EXPECT_EQ(support::u32_at(header.data(), 2), c.file_size) << c.yoko0 << " x " << c.tate0;
        EXPECT_EQ(support::u32_at(header.data(), 34), c.pixel_size) << c.yoko0 << " x " << c.tate0;
        // The width and height fields hold the 16-bit values with zero high halves.
        EXPECT_EQ(support::u32_at(header.data(), 18), c.yoko0);
        EXPECT_EQ(support::u32_at(header.data(), 22), c.tate0);
        // The fixed fields.
        EXPECT_EQ(header[0], 'B');
        EXPECT_EQ(header[1], 'M');
        EXPECT_EQ(support::u32_at(header.data(), 6), 0u);
        EXPECT_EQ(support::u32_at(header.data(), 10), 54u);
        EXPECT_EQ(support::u32_at(header.data(), 14), 40u);
        EXPECT_EQ(header[26] | header[27] << 8, 1);
        EXPECT_EQ(header[28] | header[29] << 8, 24);
        EXPECT_EQ(support::u32_at(header.data(), 30), 0u);
        for (std::size_t offset = 38; offset < 54; ++offset) EXPECT_EQ(header[offset], 0) << "offset " << offset;
    }
}

// A header as a bitmap file may carry it: the written one, changed at a few
// offsets.
struct HeaderEdit {
    std::size_t offset;
    std::vector<unsigned char> bytes;
};

std::vector<unsigned char> edited_header(std::uint16_t yoko0, std::uint16_t tate0,
                                         const std::vector<HeaderEdit>& edits) {
    std::vector<unsigned char> header = header_of(yoko0, tate0);
    for (const HeaderEdit& edit : edits) {
        for (std::size_t i = 0; i < edit.bytes.size(); ++i) header[edit.offset + i] = edit.bytes[i];
    }
    return header;
}

struct VerdictCase {
    const char* what;
    std::vector<unsigned char> header;
    HeaderVerdict verdict;
};

const char* name_of(HeaderVerdict verdict) {
    switch (verdict) {
    case HeaderVerdict::Accepted: return "Accepted";
    case HeaderVerdict::NotBitmap: return "NotBitmap";
    case HeaderVerdict::EightBit: return "EightBit";
    case HeaderVerdict::NotTwentyFourBit: return "NotTwentyFourBit";
    }
    return "?";
}

TEST(CheckBitmapHeader, Verdicts) {
    const VerdictCase cases[] = {
        {"as written", header_of(3, 2), HeaderVerdict::Accepted},
        {"signature BA", edited_header(3, 2, {{1, {'A'}}}), HeaderVerdict::NotBitmap},
        {"signature bm", edited_header(3, 2, {{0, {'b', 'm'}}}), HeaderVerdict::NotBitmap},
        {"no signature, bit count 8", edited_header(3, 2, {{0, {'P', 'K'}}, {28, {8, 0}}}), HeaderVerdict::NotBitmap},
        {"bit count 8", edited_header(3, 2, {{28, {8, 0}}}), HeaderVerdict::EightBit},
        {"bit count 1", edited_header(3, 2, {{28, {1, 0}}}), HeaderVerdict::NotTwentyFourBit},
        {"bit count 4", edited_header(3, 2, {{28, {4, 0}}}), HeaderVerdict::NotTwentyFourBit},
        {"bit count 16", edited_header(3, 2, {{28, {16, 0}}}), HeaderVerdict::NotTwentyFourBit},
        {"bit count 32", edited_header(3, 2, {{28, {32, 0}}}), HeaderVerdict::NotTwentyFourBit},
        {"bit count 24 + 256", edited_header(3, 2, {{28, {24, 1}}}), HeaderVerdict::NotTwentyFourBit},
        {"bit count 8 + 256", edited_header(3, 2, {{28, {8, 1}}}), HeaderVerdict::NotTwentyFourBit},
        {"compressed 24-bit", edited_header(3, 2, {{30, {4, 0, 0, 0}}}), HeaderVerdict::NotTwentyFourBit},
        {"size fields, planes and resolution are not looked at",
         edited_header(3, 2, {{2, {9, 9, 9, 9}}, {6, {1, 2, 3, 4}}, {26, {7, 0}}, {34, {9, 9, 9, 9}}, {38, {5}}}),
         HeaderVerdict::Accepted},
    };
    for (const VerdictCase& c : cases) {
        BitmapLayout layout;
        EXPECT_STREQ(name_of(check_bitmap_header(c.header.data(), c.header.size(), layout)), name_of(c.verdict))
            << c.what;
    }
}

TEST(CheckBitmapHeader, ShortFilesAreNotBitmaps) {
    const std::vector<unsigned char> header = header_of(3, 2);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{25},
                                   std::size_t{30}, std::size_t{53}}) {
        BitmapLayout layout;
        EXPECT_EQ(check_bitmap_header(header.data(), size, layout), HeaderVerdict::NotBitmap) << size << " bytes";
    }
}

struct LayoutCase {
    const char* what;
    std::vector<unsigned char> header;
    std::uint16_t yoko0;
    std::uint16_t tate0;
    bool top_row_first;
    std::uint64_t pixel_data_offset;
    bool size_wrapped = false;
};

TEST(CheckBitmapHeader, Layouts) {
    // OS/2 core header: 12-byte info header, 16-bit width and height at 18
    // and 20, bit count at 24; pixels right after the 26 header bytes.
    std::vector<unsigned char> core = from_hex("42 4D 00 00 00 00 00 00 00 00 1A 00 00 00 0C 00 00 00"
                                               " 05 00 03 00 01 00 18 00");
    // OS/2 2.x header cut to 16 bytes: 32-bit width and height at 18 and 22,
    // bit count at 28 as in the 40-byte layout, no compression field;
    // pixels right after the 30 header bytes.
    const std::vector<unsigned char> short_os2 = from_hex("42 4D 00 00 00 00 00 00 00 00 1E 00 00 00 10 00 00 00"
                                                          " 05 00 00 00 03 00 00 00 01 00 18 00");
    std::vector<unsigned char> short_os2_top_down = short_os2;
    short_os2_top_down[22] = 0xFD;  // height -3
    short_os2_top_down[23] = short_os2_top_down[24] = short_os2_top_down[25] = 0xFF;
    // V4 (108-byte) and V5 (124-byte) info headers: their pixels follow the
    // info header at 122 and 138 when the offset field points anywhere inside it.
    const auto v5_with_offset = [](std::uint32_t offset) {
        return edited_header(2, 1, {{10, {static_cast<unsigned char>(offset), static_cast<unsigned char>(offset >> 8), 0, 0}},
                                    {14, {124, 0, 0, 0}}});
    };
    const LayoutCase cases[] = {
        {"as written", header_of(5, 1), 5, 1, false, 54},
        {"full 16-bit dimensions", header_of(65535, 65535), 65535, 65535, false, 54},
        {"high halves of width and height are dropped",
         edited_header(5, 1, {{20, {1, 0}}, {24, {1, 0}}}), 5, 1, false, 54, true},
        {"a width of 65536 is 0", edited_header(0, 1, {{20, {1, 0}}}), 0, 1, false, 54, true},
        {"a negative width", edited_header(5, 1, {{18, {0xFB, 0xFF, 0xFF, 0xFF}}}), 0xFFFB, 1, false, 54, true},
        {"height -65537: top row first, 1 row", edited_header(5, 0, {{22, {0xFF, 0xFF, 0xFE, 0xFF}}}), 5, 1, true, 54,
         true},
        {"negative height -2: rows stored top row first",
         edited_header(5, 0, {{22, {0xFE, 0xFF, 0xFF, 0xFF}}}), 5, 2, true, 54},
        {"colour table before the pixels", edited_header(5, 1, {{10, {0x36, 0x04, 0, 0}}}), 5, 1, false, 0x436},
        {"offset inside the header is not followed", edited_header(5, 1, {{10, {0x10, 0, 0, 0}}}), 5, 1, false, 54},
        {"OS/2 core header", core, 5, 3, false, 26},
        {"OS/2 2.x 16-byte header", short_os2, 5, 3, false, 30},
        {"OS/2 2.x 16-byte header, top row first", short_os2_top_down, 5, 3, true, 30},
        {"V5 header, offset 0", v5_with_offset(0), 2, 1, false, 138},
        {"V5 header, offset at the 40-byte layout's end", v5_with_offset(54), 2, 1, false, 138},
        {"V5 header, offset just inside the info header", v5_with_offset(137), 2, 1, false, 138},
        {"V5 header, offset right after it", v5_with_offset(138), 2, 1, false, 138},
        {"V5 header, colour masks or a profile before the pixels", v5_with_offset(150), 2, 1, false, 150},
        {"V4 header, offset 0", edited_header(2, 1, {{10, {0, 0, 0, 0}}, {14, {108, 0, 0, 0}}}), 2, 1, false, 122},
        {"40-byte header, offset 0", edited_header(2, 1, {{10, {0, 0, 0, 0}}}), 2, 1, false, 54},
        {"info header size beyond 32 bits from the start",
         edited_header(2, 1, {{14, {0xFF, 0xFF, 0xFF, 0xFF}}}), 2, 1, false, 14 + std::uint64_t{0xFFFFFFFF}},
    };
    for (const LayoutCase& c : cases) {
        BitmapLayout layout;
        ASSERT_EQ(check_bitmap_header(c.header.data(), c.header.size(), layout), HeaderVerdict::Accepted) << c.what;
        EXPECT_EQ(layout.yoko0, c.yoko0) << c.what;
        EXPECT_EQ(layout.tate0, c.tate0) << c.what;
        EXPECT_EQ(layout.top_row_first, c.top_row_first) << c.what;
        EXPECT_EQ(layout.pixel_data_offset, c.pixel_data_offset) << c.what;
        EXPECT_EQ(layout.size_wrapped, c.size_wrapped) << c.what;
    }
    core[24] = 8;
    BitmapLayout layout;
    EXPECT_EQ(check_bitmap_header(core.data(), core.size(), layout), HeaderVerdict::EightBit);
}

// How many bytes each layout needs before it can be tested, and what its
// bit count and compression give.
TEST(CheckBitmapHeader, ShortOs2Header) {
    const std::vector<unsigned char> header = from_hex("42 4D 00 00 00 00 00 00 00 00 1E 00 00 00 10 00 00 00"
                                                       " 05 00 00 00 03 00 00 00 01 00 18 00");
    EXPECT_EQ(bitmap_headers_length(header.data()), 30u);
    BitmapLayout layout;
    EXPECT_EQ(check_bitmap_header(header.data(), 29, layout), HeaderVerdict::NotBitmap) << "one byte short";
    // Bytes past the 30 (here: what the 40-byte layout takes for compression) are pixels, not header.
    std::vector<unsigned char> with_pixels = header;
    with_pixels.insert(with_pixels.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(check_bitmap_header(with_pixels.data(), with_pixels.size(), layout), HeaderVerdict::Accepted);
    std::vector<unsigned char> eight_bit = header;
    eight_bit[28] = 8;
    EXPECT_EQ(check_bitmap_header(eight_bit.data(), eight_bit.size(), layout), HeaderVerdict::EightBit);
    std::vector<unsigned char> thirty_two_bit = header;
    thirty_two_bit[28] = 32;
    EXPECT_EQ(check_bitmap_header(thirty_two_bit.data(), thirty_two_bit.size(), layout),
              HeaderVerdict::NotTwentyFourBit);
}

TEST(CheckBitmapHeader, HeadersLength) {
    EXPECT_EQ(bitmap_headers_length(header_of(2, 2).data()), 54u);
    EXPECT_EQ(bitmap_headers_length(edited_header(2, 2, {{14, {12, 0, 0, 0}}}).data()), 26u);
    EXPECT_EQ(bitmap_headers_length(edited_header(2, 2, {{14, {16, 0, 0, 0}}}).data()), 30u);
    EXPECT_EQ(bitmap_headers_length(edited_header(2, 2, {{14, {124, 0, 0, 0}}}).data()), 54u);
    EXPECT_EQ(bitmap_headers_length(edited_header(2, 2, {{14, {20, 0, 0, 0}}}).data()), 54u);
}

}  // namespace

// Row geometry: how long a stored bitmap row is and how many pad bytes end it.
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
