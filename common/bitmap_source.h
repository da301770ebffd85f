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
//   - rows are read in blocks of whole rows (a read call for each block),
//     and given straight from the block, never copied. For an image worth
//     a thread (helper_threads.h), the next block is read in a thread of
//     its own (read_ahead.h) while the rows of the current one are used;
//   - the pad bytes after a row are skipped by the move to the next row, so
//     the very last row of the file may lack them.
#pragma once
#include <cstddef>
#include <cstdint>

#include <array>
#include <memory>

#include "input_file.h"
#include "image_formats.h"
#include "io_block.h"
#include "os.h"
#include "read_ahead.h"

// How a read of the source went: Ended is a source that holds fewer bytes
// than its header promises, Failed a read that failed (an I/O error), which
// is never taken for a short source. CopyFailed (from prepare_rows alone):
// the temporary copy could not be created or written, which says nothing
// of the source; CopyNoDescriptor and CopyNoMemory: it could not be
// created for want of a descriptor or of memory, which says nothing of the
// temporary folder either.
enum class SourceRead { Ok, Ended, Failed, CopyFailed, CopyNoDescriptor, CopyNoMemory };

class BitmapSource {
public:
    // Takes over `source`, open for reading. Takes every buffer the rows
    // are read into.
    explicit BitmapSource(os::Handle source);
    BitmapSource(const BitmapSource&) = delete;
    BitmapSource& operator=(const BitmapSource&) = delete;

    // Reads the headers' own bytes, nothing past them, and tests them. Failed
    // when a read failed; a source that ends inside its headers is Ok here
    // and NotBitmap in verdict().
    SourceRead read_header();
    HeaderVerdict verdict() const { return verdict_; }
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
    // CopyFailed). Every other source is left as it is. Then starts reading
    // the first block of rows.
    SourceRead prepare_rows();

    // The pixels of row `row_number` (1 = the bottom row), 3 * yoko0 bytes,
    // at `pixels`, where they stay until the next call. Rows are taken in
    // order, 1 to tate0, after prepare_rows.
    SourceRead next_row(std::uint32_t row_number, const unsigned char*& pixels);
    // The same, copied into `pixels`.
    SourceRead read_row(std::uint32_t row_number, unsigned char* pixels);

    // The file being read, for the same-file checks: the source itself until
    // prepare_rows puts a temporary copy in its place.
    os::Handle handle() const { return file_.handle(); }
    // Ends the reading thread too: a run ends with no thread of its own left.
    void close();

private:
    // Rows first_row to first_row + rows - 1 (row numbers: 1 = the bottom
    // row), read whole: they lie side by side in the file, in its order.
    struct RowBlock {
        IoBlock<unsigned char> bytes;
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
    // Asks for the rows after those of the current block, read into the
    // other block (in the reading thread, if there is one).
    void start_next_block();
    // The job of the reading thread: reads the block asked for.
    void read_asked_block();

    InputFile file_;
    HeaderVerdict verdict_ = HeaderVerdict::NotBitmap;
    BitmapLayout layout_;
    RowGeometry geometry_;
    std::uint32_t pixel_bytes_ = 0;        // of a row: 3 * yoko0
    std::uint64_t row_stride_ = 0;         // a stored row with its pad bytes
    std::uint64_t pixel_start_ = 0;        // where row 0 of the file starts
    std::uint64_t pixel_data_length_ = 0;  // up to the last stored row's pixels
    std::uint32_t rows_per_block_ = 0;
    std::array<RowBlock, 2> blocks_;
    std::size_t current_ = 0;        // the block rows are taken from
    bool next_block_asked_ = false;  // the other block is being read
    ReadAhead read_ahead_;
};

// What became of a copy into a temporary file.
enum class CopyOutcome { Copied, SourceEnded, SourceFailed, TemporaryFailed, NoDescriptor, NoMemory };

// Copies the next `size` bytes of `source` into a new unnamed temporary file
// (os::create_unnamed_temporary), through the source's own buffer, and on
// success makes `copy` read that file from its start. Memory stays fixed
// whatever the size.
CopyOutcome copy_to_temporary(InputFile& source, std::uint64_t size, InputFile& copy);
