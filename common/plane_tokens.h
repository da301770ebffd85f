// plane_tokens.h - a plane file read as quiltjoin reads it: a sequence of tokens.
//
// Every rule for reading a plane file, in one place (the other plane_*.h
// files, image_formats.h and quiltjoin's main point here):
//   - Tokens. A token is a run of bytes other than space, tab, LF, VT, FF
//     and CR; any number of those separates tokens, so CR LF, LF and CR line
//     ends, blank lines and trailing blanks read alike, while a blank inside
//     a line splits it into two tokens. A byte 0x1A ends the text, and a
//     UTF-8 byte-order mark at the very start of the file (spreadsheets save
//     "CSV UTF-8" that way) is skipped.
//   - Lines, for notices only. The file's first line end decides what ends
//     its lines: where it is a lone CR (a CR followed by no LF, as a classic
//     Mac export writes, and no LF further on in the first block read),
//     each CR ends a line, and so does an LF that follows no CR; otherwise
//     (LF or CR LF) only an LF does, and a lone CR is a byte inside a line
//     that splits it as a blank does.
//   - The size token. Token 1 is "yoko0,tate0": an optional sign and
//     digits, a comma right after, again an optional sign and digits; the
//     rest is ignored. Numbers wrap in 32 bits, and each dimension is their
//     low 16 bits (-1 gives 65535, 70000 gives 4464). The three files' size
//     tokens are read in file order, each in place of the one before, so the
//     red file's decides; a file without any token leaves the one before it.
//   - Row tokens. Every further token is one stored row, bottom row first,
//     its cells separated by commas. A cell yields the number that an
//     optional sign and decimal digits at its start spell (wrapping in 32
//     bits; "12.7" and "12abc" yield 12), and the channel takes it modulo
//     256. A cell that yields none (empty, letters), and every cell past the
//     end of a short token, keeps the channel's last value, which carries
//     over from row to row and is 0 before the first number. Cells past
//     yoko0 are ignored.
//   - Rows. A file that runs out of row tokens repeats its last one, whose
//     cells before its first number then take the value carried in; before
//     the first row token a row is empty, every cell the carried value.
//     Row tokens past tate0 are ignored.
//   - Repairs. Where these rules take anything but a plain number 0 to 255
//     in its place, that is a repair, counted per file and kind
//     (plane_repairs.h) and told by quiltjoin: a size outside 16 bits, a
//     number after the two of the red size line, a red file with no token,
//     a blue or green first token whose first two numbers are not the size
//     taken, a blank between two tokens of one line, fewer or more row
//     tokens than tate0, fewer cells or more numbers than yoko0, and a cell
//     among the first yoko0 out of range, with bytes after its digits or
//     with no number.
//     No repair: the byte-order mark, line ends, blank lines, blanks at the
//     ends of lines, 0x1A, a comma after the last cell, empty cells past the
//     ones needed, the one cell of a line of width 0, and cells after the
//     size line's two numbers that hold no digit or only zeros (what
//     spreadsheets and numerical programs write to pad it to the rows'
//     width, or a column's name).
//
// A token can be of any length, and is never held whole: it is handed out
// in pieces, each valid until the next piece or token is asked for. A token
// that lies in one read block, or that runs across blocks but fits the
// reader's stitching room (every row quiltpart writes does), comes as one
// piece; a longer one comes as that room's worth and then the rest, block by
// block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "input_file.h"
#include "plane_token_ends.h"

class PlaneTokenReader {
public:
    PlaneTokenReader() = default;
    explicit PlaneTokenReader(os::Handle handle) : file_(handle), stitched_(new char[kStitchBytes]) {}

    bool is_open() const { return file_.is_open(); }
    os::Handle handle() const { return file_.handle(); }
    void close() { file_.close(); }

    // Moves to the next token, the rest of the current one dropped. False at
    // the end of the text, and from then on.
    bool next_token() {
        if (!start_token()) return false;
        finish_token(bytes_ahead().data());
        return true;
    }
    // next_token in two steps, for a reader that takes the first bytes of a
    // token before its end is known, so that those bytes are scanned once.
    // start_token() moves to the token's first byte (false, as next_token,
    // at the end of the text); bytes_ahead() are then the token's bytes in
    // the current block and whatever follows them there. finish_token()
    // must come next: it ends the token as next_token() does, given that
    // the bytes_ahead() before `scanned_to` hold no separator and no 0x1A.
    bool start_token() {
        // The common case, a row token after the one before in the same
        // block, its line end between them (CR LF or LF): in a few steps.
        // (In a file of CR line ends, a CR alone.) Not before the file's
        // first line end has told which bytes end its lines.
        if (piece_is_last_ && line_ends_ != LineEnds::Unknown && end_ - at_ >= 3) {
            const unsigned char* next = at_ + (*at_ == '\r');
            if (*next == '\n' && !ends_token(next[1])) return start_line_at(next + 1);
            if (line_ends_ == LineEnds::CarriageReturn && *at_ == '\r' && !ends_token(at_[1])) {
                return start_line_at(at_ + 1);
            }
        }
        return start_token_anywhere();
    }
    std::string_view bytes_ahead() const {
        return {reinterpret_cast<const char*>(at_), static_cast<std::size_t>(end_ - at_)};
    }
    void finish_token(const char* scanned_to);
    // finish_token where the caller has found the token's end itself:
    // `separator` is a separator among bytes_ahead(), and the bytes before it
    // hold none and no 0x1A. No scan is made.
    void finish_token_at(const char* separator) {
        const unsigned char* start = at_;
        at_ = reinterpret_cast<const unsigned char*>(separator);
        piece_ = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(at_ - start));
        readable_after_ = static_cast<std::size_t>(end_ - at_);
        piece_is_last_ = true;
    }
    // The current token's piece, and whether the token ends with it.
    std::string_view piece() const { return piece_; }
    bool piece_is_last() const { return piece_is_last_; }
    // How many bytes after the piece may still be read (not parsed: they
    // are the rest of the text in the piece's block), 0 for a piece put
    // together across blocks.
    std::size_t readable_after_piece() const { return readable_after_; }
    // Moves to the current token's next piece; false (an empty piece) when
    // the token has ended.
    bool next_piece();
    // Drops what is left of the current token.
    void skip_token() {
        while (next_piece()) {
        }
    }

    // The line of the file the current token starts on (1 for the first
    // line, as an editor counts: every line end before it ends one, as the
    // rules above say), and whether it starts on the line of the token
    // before (a blank, a tab, a lone CR, a VT or an FF split the line).
    std::uint32_t line() const { return line_; }
    bool shares_line() const { return shares_line_; }
    // Where shares_line(): how the line was split, for a notice. Worked out
    // when asked for (a file in quiltpart's form never asks).
    struct LineSplit {
        unsigned char separator;  // the byte right after the token before: ' ', '\t', '\r', 0x0B or 0x0C
        // The line's cell that holds it (1 for the first), counted through
        // the tokens before it on the line as far as the reader still holds
        // them (the last kStitchBytes of a longer token).
        std::uint32_t cell;
        // The bytes around it: the end of the token before from the start of
        // its last cell (at most kSplitTail bytes of it), the separators,
        // then the token's first bytes, as far as out[] and the block hold them.
        std::size_t text_length;
    };
    static constexpr std::size_t kSplitTail = 8;
    LineSplit line_split(char* out, std::size_t capacity);

    // Whether the file's first bytes read look like UTF-16 text: a UTF-16
    // byte-order mark (FF FE or FE FF), or every other byte 0 among the
    // first 64. Known once the first token was asked for.
    bool looks_like_utf16() const { return looks_like_utf16_; }
    // After start_token(): the current line's bytes from its first token on,
    // as far as the block holds them (from the current token where the line
    // began in an earlier block), for a notice to quote.
    std::string_view line_so_far() const;

    // True once a read of the file has failed: the text then ended there,
    // and the token it cut short may have lost its end.
    bool read_failed() const { return file_.read_failed(); }
    // The rest of a pipe read only as far as it holds bytes now (InputFile::read_without_waiting).
    void read_without_waiting() { file_.read_without_waiting(); }
    bool stopped_short() const { return file_.stopped_short(); }

    // Room for a token that runs across blocks to be put together whole:
    // every row quiltpart writes (at most 4 * 65535 - 1 bytes) fits.
    static constexpr std::size_t kStitchBytes = 256 * 1024;

private:
    // start_token, from wherever the token before ended.
    bool start_token_anywhere();
    // Fetches the next block, cut short at a byte 0x1A; false at the end.
    bool next_block();
    // Ends the piece at the first separator from `scan_from` on (at_ or
    // after it), or at the end of the block when the token goes on.
    void take_piece_from_block(const unsigned char* scan_from);
    // The token ran to the end of the block: the rest of it put together.
    void stitch_rest_of_token();
    // Where a scan stopped at a byte 0x1A, the text ends: at_ is its end.
    void end_text_if_marked();
    // The fast path's end: a token at `first`, the first of a new line.
    bool start_line_at(const unsigned char* first) {
        ++line_;
        at_ = first;
        shares_line_ = false;
        line_begin_ = at_;
        return true;
    }
    // Skips the separators from at_ on in this block, counting the line
    // ends among them: before the first line end is known, and in a file of
    // CR line ends.
    void skip_separators_telling_line_ends();
    // The CRs before the first line end was known were followed by neither
    // a CR nor an LF: whether they end lines.
    void end_lines_at_crs();
    // Keeps what line_split() needs of the token before the separators, once
    // per token and only where the block that holds it may be left while
    // they are skipped (or where a split asks for it).
    [[gnu::cold]] void hold_token_before();

    enum class LineEnds : unsigned char { Unknown, LineFeed, CarriageReturn };

    InputFile file_;
    std::unique_ptr<char[]> stitched_;
    std::string_view piece_;
    std::size_t readable_after_ = 0;
    bool piece_is_last_ = true;
    bool at_start_ = true;
    bool text_ended_ = false;
    std::uint32_t line_ = 0;
    bool shares_line_ = false;
    LineEnds line_ends_ = LineEnds::Unknown;
    std::uint32_t pending_crs_ = 0;  // CRs before the first line end was known, no LF yet after them
    bool after_cr_ = false;          // in a file of CR line ends: the separator before was a CR
    bool looks_like_utf16_ = false;
    unsigned char first_separator_ = 0;  // the byte right after the token before
    // The token before the current one's separators (its last piece), the
    // separators' start in this block, and what is held of that token.
    std::string_view token_before_;
    std::string_view dropped_piece_;  // a token's last piece, once next_piece() has passed it
    const unsigned char* separators_at_ = nullptr;
    bool token_before_held_ = false;
    std::uint32_t commas_before_ = 0;
    char tail_before_[kSplitTail] = {};
    std::size_t tail_before_length_ = 0;
    const unsigned char* line_begin_ = nullptr;  // the current line's first token, in this block
    const unsigned char* at_ = nullptr;
    const unsigned char* end_ = nullptr;
};
