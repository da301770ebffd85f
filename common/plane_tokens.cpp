#include "plane_tokens.h"

#include <cstring>

#include "kernels.h"
#include "plane_token_ends.h"

namespace {

constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// The first byte in [at, end) that ends a token, or end. A byte 0x1A is
// found by the same scan, so the text's end is found where a scan meets it,
// never by a pass of its own.
const unsigned char* find_token_end(const unsigned char* at, const unsigned char* end) {
    return kernels().find_token_end(at, end);
}

}  // namespace

static_assert(PlaneTokenReader::kStitchBytes >= kFileBlockSize, "a token's part in one block is stitched whole");

bool PlaneTokenReader::next_block() {
    if (text_ended_ || !file_.refill()) {
        text_ended_ = true;
        return false;
    }
    at_ = file_.begin();
    end_ = file_.end();
    line_begin_ = nullptr;  // the line's start lay in the block before
    file_.consume(static_cast<std::size_t>(end_ - at_));
    return true;
}

void PlaneTokenReader::end_text_if_marked() {
    if (at_ < end_ && *at_ == kTextEnd) {
        end_ = at_;
        text_ended_ = true;
    }
}

void PlaneTokenReader::take_piece_from_block(const unsigned char* scan_from) {
    const unsigned char* start = at_;
    at_ = find_token_end(scan_from, end_);
    end_text_if_marked();
    piece_ = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(at_ - start));
    readable_after_ = static_cast<std::size_t>(end_ - at_);
    piece_is_last_ = at_ < end_ || text_ended_;
}

bool PlaneTokenReader::start_token_anywhere() {
    skip_token();
    std::uint32_t line_before = line_;
    if (at_start_) {
        at_start_ = false;
        line_ = 1;
        line_before = 0;  // the first token starts a line of its own
        // A first block shorter than the mark is a file shorter than it (or a
        // pipe that delivers bytes one at a time, which is not worth serving).
        if (next_block() && end_ - at_ >= 3 && std::memcmp(at_, kByteOrderMark, sizeof kByteOrderMark) == 0) {
            at_ += 3;
        }
    }
    for (;;) {
        // The separators between two tokens are a line end and little more,
        // so counting the line ends among them costs next to nothing.
        while (at_ < end_ && is_separator(*at_)) line_ += *at_++ == '\n';
        end_text_if_marked();
        if (at_ < end_) break;
        if (!next_block()) {
            piece_ = {};
            readable_after_ = 0;
            return false;
        }
    }
    shares_line_ = line_ == line_before;
    if (!shares_line_) line_begin_ = at_;
    return true;
}

std::string_view PlaneTokenReader::line_so_far() const {
    const unsigned char* from = line_begin_ != nullptr ? line_begin_ : at_;
    return {reinterpret_cast<const char*>(from), static_cast<std::size_t>(end_ - from)};
}

void PlaneTokenReader::finish_token(const char* scanned_to) {
    take_piece_from_block(reinterpret_cast<const unsigned char*>(scanned_to));
    // The common case: the token ends inside this block.
    if (!piece_is_last_) stitch_rest_of_token();
}

void PlaneTokenReader::stitch_rest_of_token() {
    // The token runs to the end of the block, perhaps beyond: its bytes are
    // put together in the stitching room, as many as fit.
    std::size_t length = piece_.size();
    std::memcpy(stitched_.get(), piece_.data(), length);
    bool whole = true;
    while (next_block()) {
        const std::size_t room = kStitchBytes - length;
        const unsigned char* scan_end = static_cast<std::size_t>(end_ - at_) > room ? at_ + room : end_;
        const unsigned char* stop = find_token_end(at_, scan_end);
        std::memcpy(stitched_.get() + length, at_, static_cast<std::size_t>(stop - at_));
        length += static_cast<std::size_t>(stop - at_);
        at_ = stop;
        if (stop < end_) {
            // The token's end, or the room is full: the token goes on unless
            // its end comes right after it.
            end_text_if_marked();
            whole = at_ == end_ || is_separator(*stop);
            break;
        }
    }
    piece_ = std::string_view(stitched_.get(), length);
    readable_after_ = 0;
    piece_is_last_ = whole;
}

bool PlaneTokenReader::next_piece() {
    if (piece_is_last_) {
        piece_ = {};
        readable_after_ = 0;
        return false;
    }
    if (at_ == end_ && !next_block()) {
        piece_ = {};
        readable_after_ = 0;
        piece_is_last_ = true;
        return true;
    }
    take_piece_from_block(at_);
    return true;
}
