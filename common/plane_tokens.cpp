#include "plane_tokens.h"

#include <algorithm>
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

// What looks_like_utf16() tells, from the file's first block.
bool starts_like_utf16(const unsigned char* at, const unsigned char* end) {
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(end - at), 64);
    if (length >= 2 && ((at[0] == 0xFF && at[1] == 0xFE) || (at[0] == 0xFE && at[1] == 0xFF))) return true;
    if (length < 4) return false;
    bool even_zero = true;
    bool odd_zero = true;
    for (std::size_t i = 0; i < length; ++i) {
        if (at[i] != 0) (i % 2 == 0 ? even_zero : odd_zero) = false;
    }
    return even_zero || odd_zero;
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
    // The token before is dropped, its last piece kept in view for a notice.
    while (!piece_is_last_) next_piece();
    token_before_ = piece_.empty() ? dropped_piece_ : piece_;
    dropped_piece_ = {};
    token_before_held_ = false;
    std::uint32_t line_before = line_;
    if (at_start_) {
        at_start_ = false;
        line_ = 1;
        line_before = 0;  // the first token starts a line of its own
        token_before_ = {};
        // A first block shorter than the mark is a file shorter than it (or a
        // pipe that delivers bytes one at a time, which is not worth serving).
        if (next_block()) {
            looks_like_utf16_ = starts_like_utf16(at_, end_);
            if (end_ - at_ >= 3 && std::memcmp(at_, kByteOrderMark, sizeof kByteOrderMark) == 0) at_ += 3;
        }
    }
    first_separator_ = at_ < end_ ? *at_ : 0;
    separators_at_ = at_;
    for (;;) {
        // The separators between two tokens are a line end and little more,
        // so counting the line ends among them costs next to nothing.
        if (line_ends_ == LineEnds::LineFeed) {
            while (at_ < end_ && is_separator(*at_)) line_ += *at_++ == '\n';
        } else {
            skip_separators_telling_line_ends();
        }
        end_text_if_marked();
        if (at_ < end_) break;
        // The block that holds the token before is left while its line may go on.
        if (line_ + pending_crs_ == line_before && !token_before_held_) hold_token_before();
        if (!next_block()) {
            piece_ = {};
            readable_after_ = 0;
            return false;
        }
        separators_at_ = at_;
    }
    if (pending_crs_ != 0) end_lines_at_crs();
    after_cr_ = false;
    shares_line_ = line_ == line_before;
    if (!shares_line_) line_begin_ = at_;
    return true;
}

void PlaneTokenReader::skip_separators_telling_line_ends() {
    for (; at_ < end_ && is_separator(*at_); ++at_) {
        const unsigned char byte = *at_;
        switch (line_ends_) {
        case LineEnds::Unknown:
            // A CR is a line end of its own or the start of CR LF: the byte
            // after it tells (CRs in a row wait for it too: CR CR LF is
            // what a CR LF file written again in text mode holds).
            if (byte == '\r') {
                ++pending_crs_;
            } else if (byte == '\n') {
                line_ends_ = LineEnds::LineFeed;
                pending_crs_ = 0;
                ++line_;
            } else if (pending_crs_ != 0) {
                end_lines_at_crs();
            }
            break;
        case LineEnds::LineFeed:
            line_ += byte == '\n';
            break;
        case LineEnds::CarriageReturn:
            line_ += byte == '\r' || (byte == '\n' && !after_cr_);
            after_cr_ = byte == '\r';
            break;
        }
    }
}

void PlaneTokenReader::end_lines_at_crs() {
    // A CR that no LF follows, the first line end of the file but for an LF
    // further on in the block: then the file's lines end in LF, and the CR
    // is a byte inside its first line (paste and datamash leave one there
    // from a CR LF file). A file of CR line ends has no LF in its first
    // block, whether read from a file or as a pipe delivers it.
    if (std::memchr(at_, '\n', static_cast<std::size_t>(end_ - at_)) != nullptr) {
        line_ends_ = LineEnds::LineFeed;
    } else {
        line_ends_ = LineEnds::CarriageReturn;
        line_ += pending_crs_;
    }
    pending_crs_ = 0;
}

void PlaneTokenReader::hold_token_before() {
    token_before_held_ = true;
    const std::string_view token = token_before_;
    commas_before_ = static_cast<std::uint32_t>(std::count(token.begin(), token.end(), ','));
    // From its last cell that holds anything: a comma at its end shows with the cell before.
    const std::size_t last_comma = token.empty() ? std::string_view::npos : token.rfind(',', token.size() - 2);
    std::string_view tail = last_comma == std::string_view::npos ? token : token.substr(last_comma + 1);
    if (tail.size() > kSplitTail) tail.remove_prefix(tail.size() - kSplitTail);
    if (!tail.empty()) std::memcpy(tail_before_, tail.data(), tail.size());  // an empty view may hold no pointer
    tail_before_length_ = tail.size();
}

PlaneTokenReader::LineSplit PlaneTokenReader::line_split(char* out, std::size_t capacity) {
    if (!token_before_held_) hold_token_before();
    std::size_t length = 0;
    const auto put = [&](const char* bytes, std::size_t count) {
        count = std::min(count, capacity - length);
        if (count != 0) std::memcpy(out + length, bytes, count);
        length += count;
    };
    put(tail_before_, tail_before_length_);
    put(reinterpret_cast<const char*>(separators_at_), static_cast<std::size_t>(at_ - separators_at_));
    // The line's bytes from the token on, to its end as far as the block holds it.
    const std::string_view ahead = bytes_ahead();
    std::size_t line_end = line_ends_ == LineEnds::CarriageReturn ? ahead.find_first_of("\r\n") : ahead.find('\n');
    if (line_end != std::string_view::npos && line_end > 0 && ahead[line_end - 1] == '\r') --line_end;  // CR LF
    const std::string_view rest = ahead.substr(0, line_end);
    put(rest.data(), rest.size());
    return {first_separator_, commas_before_ + 1, length};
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
        if (!piece_.empty()) dropped_piece_ = piece_;  // still in view for line_split()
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
