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
//     and given straight from the block, never copied. The next block may
//     be read in a thread of its own (read_ahead.h) while the rows of the
//     current one are used; or readers of their own take whole blocks into
//     their own memory (read_rows);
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
    // CopyFailed). Every other source is left as it is.
    SourceRead prepare_rows();

    // For next_row: reads each next block of rows in a thread of its own
    // (read_ahead.h) where `threading` asks for one, starting with the first
    // block now; else each block when its first row is asked for, as without
    // this call. After prepare_rows, before the first next_row.
    void read_ahead(Threading threading);

    // The pixels of row `row_number` (1 = the bottom row), 3 * yoko0 bytes,
    // at `pixels`, where they stay until the next call. Rows are taken in
    // order, 1 to tate0, after prepare_rows.
    SourceRead next_row(std::uint32_t row_number, const unsigned char*& pixels);
    // The same, copied into `pixels`.
    SourceRead read_row(std::uint32_t row_number, unsigned char* pixels);

    // Blocks of rows for readers of their own (quiltpart's formatting
    // threads, plane_formatters.h), in place of next_row: each block is
    // read whole into memory of its reader's, one block after another in the
    // rows' order, one read at a time (from any thread, each read ordered
    // before the next by the readers' own hand-off).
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
    // Ends the reading thread too: a run ends with no thread of its own left.
    void close();

private:
    // Sets `block` to hold up to `rows` rows from `first_row` on, and the bytes to read for them.
    void plan_rows(RowBlock& block, std::uint32_t first_row, std::uint32_t rows) const;
    // Reads the rows that `block` is set to hold.
    void read_planned_rows(RowBlock& block);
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
    bool rows_started_ = false;      // the first block has been asked for
    ReadAhead read_ahead_;
};

// What became of a copy into a temporary file.
enum class CopyOutcome { Copied, SourceEnded, SourceFailed, TemporaryFailed, NoDescriptor, NoMemory };

// Copies the next `size` bytes of `source` into a new unnamed temporary file
// (os::create_unnamed_temporary), through the source's own buffer, and on
// success makes `copy` read that file from its start. Memory stays fixed
// whatever the size.
CopyOutcome copy_to_temporary(InputFile& source, std::uint64_t size, InputFile& copy);
