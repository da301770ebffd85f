// plane_tokens.h - a plane file read as quiltjoin reads it: a sequence of tokens.
//
// A token is a run of bytes other than space, tab, LF, VT, FF and CR; any
// number of those separates tokens, so CR LF and LF line ends, blank lines
// and trailing blanks read alike, while a blank inside a line splits it into
// two tokens. A byte 0x1A ends the text, and a UTF-8 byte-order mark at the
// very start of the file (spreadsheets save "CSV UTF-8" that way) is skipped.
//
// Token 1 is the size token, "yoko0,tate0"; every further token is one
// stored row, its cells separated by commas (plane_cells.h reads both).
#pragma once
#include <string>
#include <string_view>

#include "byte_files.h"

class PlaneTokenReader {
public:
    PlaneTokenReader() = default;
    explicit PlaneTokenReader(os::Handle handle) : file_(handle) {}

    bool is_open() const { return file_.is_open(); }
    os::Handle handle() const { return file_.handle(); }
    void close() { file_.close(); }

    // Reads the next token into `token`, held whole whatever its length.
    // Returns false at the end of the text, leaving `token` as it was. The
    // token is the caller's now: the reader's current token (below) is empty
    // again, as before a file's first row token.
    friend bool read_plane_token(PlaneTokenReader& reader, std::string& token);

    // Moves to the next token without copying it where it can: most row
    // tokens lie wholly in the current block and are read there, in place.
    // Returns false at the end of the text, and the current token stays what
    // it was (a file that runs out of row tokens repeats its last one).
    friend bool next_plane_token(PlaneTokenReader& reader);
    // The current token, whole; empty before the first. It stays valid until
    // the next call of next_plane_token or read_plane_token.
    std::string_view token() const { return token_is_held_ ? std::string_view(held_) : token_; }

private:
    // Fetches the next block, cut short at a byte 0x1A; false at the end.
    bool next_block();

    InputFile file_;
    // The current token: a view into the block, or held_ when it ran across
    // blocks or had to outlive its block (see next_block). Held, it is read
    // from held_ itself, so that a moved reader keeps it whole.
    std::string_view token_;
    std::string held_;
    bool token_is_held_ = false;
    bool at_start_ = true;
    bool text_ended_ = false;
    const unsigned char* at_ = nullptr;
    const unsigned char* end_ = nullptr;
};
