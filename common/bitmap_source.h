// bitmap_source.h - a source bitmap read as quiltpart reads it: its headers,
// then its stored rows, bottom row first whatever the file's order.
//
// A source may be a regular file or a pipe (a FIFO, standard input), which
// is read forward only. Each step below keeps what that means in one place:
//   - the headers are read in their own bytes (bitmap_headers_length), so
//     that a pipe is still at or before its pixel data after them;
//   - a regular file tells its size, so one that cannot hold every row is
//     known to be short before anything is written; a pipe shows it as it
//     is read;
//   - a top-down source is read from its last row back, in blocks of whole
//     rows: one seek and one read for each block, not for each row, so it
//     takes about the time of the same image stored bottom-up. One read
//     forward only is first copied whole into an unnamed temporary file,
//     which can be read that way;
//   - rows are read in blocks of whole rows (a read call for each block)
//     into memory of the reader's own (read_rows), and given straight from
//     the block, never copied (row_in);
//   - the pad bytes after a row are skipped by the move to the next row, so
//     the very last row of the file may lack them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "input_file.h"
#include "image_formats.h"
#include "io_block.h"
#include "os.h"

// How a read of the source went: Ended is a source that holds fewer bytes
// than its header promises, Failed a read that failed (an I/O error), which
// is never taken for a short source. CopyFailed (from prepare_rows alone):
// the temporary copy could not be created or written, which says nothing
// of the source; CopyNoDescriptor and CopyNoMemory: it could not be
// created for want of a descriptor or of memory, which says nothing of the
// temporary folder either.
enum class SourceRead { Ok, Ended, Failed, CopyFailed, CopyNoDescriptor, CopyNoMemory };

// What a read of the headers found: the headers' verdict (image_formats.h),
// or ReadFailed where a read failed (an I/O error). A source that ends
// inside its headers is NotBitmap.
enum class HeaderRead { Accepted, NotBitmap, EightBit, NotTwentyFourBit, ReadFailed };
constexpr HeaderRead header_read_of(HeaderVerdict verdict) {
    switch (verdict) {
    case HeaderVerdict::Accepted: return HeaderRead::Accepted;
    case HeaderVerdict::NotBitmap: return HeaderRead::NotBitmap;
    case HeaderVerdict::EightBit: return HeaderRead::EightBit;
    case HeaderVerdict::NotTwentyFourBit: return HeaderRead::NotTwentyFourBit;
    }
    return HeaderRead::NotBitmap;
}

class BitmapSource {
public:
    // Takes over `source`, open for reading. The rows are read into the
    // readers' blocks (new_row_block).
    explicit BitmapSource(os::Handle source);
    BitmapSource(const BitmapSource&) = delete;
    BitmapSource& operator=(const BitmapSource&) = delete;

    // Reads the headers' own bytes, nothing past them, and tests them.
    HeaderRead read_header();
    // Of an accepted header: the image's row geometry.
    const RowGeometry& geometry() const { return geometry_; }
    // Of an accepted header: whether its width or height was taken modulo 65536.
    bool size_wrapped() const { return layout_.size_wrapped; }

    // True for a regular file that cannot hold every row: it ends before the
    // last stored row's pixels (whose pad bytes may be missing).
    bool known_to_be_short() const;

    // Makes the rows readable in any order: a top-down source read forward
    // only is copied into a temporary file in os::temporary_folder() (Ended:
    // the source ended before its last row; Failed: it could not be read;
    // CopyFailed). Every other source is left as it is.
    SourceRead prepare_rows();

    // Blocks of rows for their readers (quiltpart's block step,
    // plane_formatters.h): each block is read whole into memory of its
    // reader's, one block after another in the rows' order, one read at a
    // time (from any thread, each read ordered before the next by the
    // readers' own hand-off). After prepare_rows.
    //
    // Rows first_row to first_row + rows - 1 (row numbers: 1 = the bottom
    // row), read whole: they lie side by side in the file, in its order.
    struct RowBlock {
        IoBlock<unsigned char> bytes;
        std::uint32_t capacity = 0;  // rows it has room for
        std::uint32_t first_row = 0;  // 0: nothing asked of it yet
        std::uint32_t rows = 0;
        std::size_t asked = 0;  // bytes: the rows with their pad bytes, but the file's last row's
        std::size_t filled = 0;
        bool read_failed = false;
        bool holds_row(std::uint32_t row_number) const {
            return first_row != 0 && row_number >= first_row && row_number - first_row < rows;
        }
        bool came_short() const { return filled < asked; }
    };
    // A block with room for `rows` stored rows (at least one).
    RowBlock new_row_block(std::uint32_t rows) const;
    // Reads the rows from `first_row` on into `block`: as many as it has
    // room for and the image has left. After prepare_rows.
    void read_rows(RowBlock& block, std::uint32_t first_row);
    // The pixels of row `row_number` of a block that read_rows filled, or
    // where the block came short of it, why (Ended or Failed).
    SourceRead row_in(const RowBlock& block, std::uint32_t row_number, const unsigned char*& pixels) const;

    // The file being read, for the same-file checks: the source itself until
    // prepare_rows puts a temporary copy in its place.
    os::Handle handle() const { return file_.handle(); }
    void close() { file_.close(); }

private:
    // Sets `block` to hold up to `rows` rows from `first_row` on, and the bytes to read for them.
    void plan_rows(RowBlock& block, std::uint32_t first_row, std::uint32_t rows) const;
    // Reads the rows that `block` is set to hold.
    void read_planned_rows(RowBlock& block);

    InputFile file_;
    BitmapLayout layout_;
    RowGeometry geometry_;
    std::uint32_t pixel_bytes_ = 0;        // of a row: 3 * yoko0
    std::uint64_t row_stride_ = 0;         // a stored row with its pad bytes
    std::uint64_t pixel_start_ = 0;        // where row 0 of the file starts
    std::uint64_t pixel_data_length_ = 0;  // up to the last stored row's pixels
};

// What became of a copy into a temporary file.
enum class CopyOutcome { Copied, SourceEnded, SourceFailed, TemporaryFailed, NoDescriptor, NoMemory };

// Copies the next `size` bytes of `source` into a new unnamed temporary file
// (os::create_unnamed_temporary), through the source's own buffer, and on
// success makes `copy` read that file from its start. Memory stays fixed
// whatever the size.
CopyOutcome copy_to_temporary(InputFile& source, std::uint64_t size, InputFile& copy);
