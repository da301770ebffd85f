// image_formats.h - the two file formats and the row geometry that joins them.
//
// The short names are those the programs print: yoko0 width in pixels, tate0
// height in pixels, yokoall stored bitmap row length in bytes, redund pad
// bytes at the end of every stored row. All four are 16-bit unsigned: values
// from outside enter as their low 16 bits.
//
// 24-bit bitmap, little-endian, as quiltjoin writes it:
//   offset size field                 value
//        0    2 signature             "BM"
//        2    4 file size             54 + tate0 * (3 * yoko0 + redund)
//       10    4 pixel data offset     54
//       14    4 info header size      40
//       18    4 width                 yoko0
//       22    4 height                tate0 (positive: bottom row stored first)
//       26    2 colour planes         1
//       28    2 bits per pixel        24
//       30    4 compression           0
//       34    4 pixel data size       tate0 * (3 * yoko0 + redund)
//   every other field                 0
// Pixel data: tate0 stored rows, bottom row first; each is yoko0 pixels of
// blue, green, red bytes, then redund zero bytes.
// What quiltpart accepts is wider (check_bitmap_header): the OS/2 info
// headers of 12 and 16 bytes, longer info headers and colour tables before
// the pixels, and rows stored top row first.
//
// Plane file: CSV text holding one colour channel, CR LF line ends on disk.
//   line 1           yoko0,tate0          the size line
//   lines 2..tate0+1 v1,v2,...,vyoko0     one data line per stored row, in
//                                         bitmap row order (bottom row first)
// Values are written as plain decimal 0..255; how loosely quiltjoin reads a
// plane file is written once, atop plane_tokens.h.
#pragma once
#include <cstddef>
#include <cstdint>

struct RowGeometry {
    std::uint16_t yoko0 = 0;    // width in pixels
    std::uint16_t tate0 = 0;    // height in pixels
    std::uint16_t yokoall = 0;  // stored row length in bytes, modulo 65536
    std::uint16_t redund = 0;   // pad bytes per stored row
};

// The geometry of a yoko0 x tate0 image. yokoall is the row length rounded
// up to a multiple of 4, except that width 0 gives 4 (and redund 4); from
// width 21845 on it no longer fits 16 bits and wraps, while redund stays
// yoko0 % 4.
RowGeometry row_geometry(std::uint16_t yoko0, std::uint16_t tate0);

// The bytes a stored row really takes: 3 * yoko0 + redund (exact, unlike
// yokoall, which wraps).
inline std::uint32_t stored_row_bytes(const RowGeometry& geometry) {
    return 3u * geometry.yoko0 + geometry.redund;
}

inline constexpr std::size_t kBitmapHeaderSize = 54;
struct BitmapHeader {
    unsigned char bytes[kBitmapHeaderSize] = {};
};

// The header quiltjoin writes. The file-size and pixel-data-size fields hold
// the exact figures whenever the file size fits 32 bits, and 0 otherwise
// (only possible for widths whose yokoall wraps).
BitmapHeader build_bitmap_header(const RowGeometry& geometry);

enum class HeaderVerdict { Accepted, NotBitmap, EightBit, NotTwentyFourBit };

// What check_bitmap_header learns of an accepted bitmap.
struct BitmapLayout {
    std::uint16_t yoko0 = 0;
    std::uint16_t tate0 = 0;
    bool top_row_first = false;        // a negative height: rows stored top-down
    std::uint64_t pixel_data_offset = 0;
    // The width or the height (of a negative height, its magnitude) does not
    // fit 16 bits, and yoko0 or tate0 holds it modulo 65536.
    bool size_wrapped = false;
};

// The first 18 bytes of a bitmap (the file header and the info header's
// size) tell how many bytes its headers take, up to the 54 that
// check_bitmap_header looks at: 26 for the 12-byte OS/2 1.x info header, 30
// for the 16-byte OS/2 2.x one, 54 for the rest (40 bytes and longer). A
// source read forward only reads exactly these before its pixels.
inline constexpr std::size_t kInfoHeaderSizeEnd = 18;
std::size_t bitmap_headers_length(const unsigned char* bytes);

// Tests the first bytes of a file (`size` of them delivered, at most 54 are
// looked at), the first failing test deciding:
//   - the signature "BM", and the bytes of the headers the file announces
//     (bitmap_headers_length)                        else NotBitmap
//   - bits per pixel not 8                           else EightBit
//   - bits per pixel 24                              else NotTwentyFourBit
//   - no compression (info headers of 40 bytes up)   else NotTwentyFourBit
// The 12-byte header has 16-bit width, height and bit count at 18, 20, 24;
// the 16-byte one has them where the 40-byte layout does. The pixel data
// starts at the header's pixel data offset when that lies beyond the info
// header (colour tables; V4 and V5 headers), else right after the info header.
HeaderVerdict check_bitmap_header(const unsigned char* bytes, std::size_t size, BitmapLayout& layout);
