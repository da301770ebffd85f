#include "plane_tokens.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "x86_simd.h"

namespace {

constexpr unsigned char kTextEnd = 0x1A;
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

constexpr bool is_separator(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }
// Where a token ends: a separator, or the byte that ends the text.
constexpr bool ends_token(unsigned char byte) { return is_separator(byte) || byte == kTextEnd; }

// The first byte in [at, end) that ends a token, or end. Defined with the
// x86 kernels below. A byte 0x1A is found by the same scans, so the text's
// end is found where a scan meets it, never by a pass of its own.
const unsigned char* find_token_end(const unsigned char* at, const unsigned char* end);

}  // namespace

static_assert(PlaneTokenReader::kStitchBytes >= kFileBlockSize, "a token's part in one block is stitched whole");

bool PlaneTokenReader::next_block() {
    if (text_ended_ || !file_.refill()) {
        text_ended_ = true;
        return false;
    }
    at_ = file_.begin();
    end_ = file_.end();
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

bool PlaneTokenReader::start_token() {
    skip_token();
    if (at_start_) {
        at_start_ = false;
        // A first block shorter than the mark is a file shorter than it (or a
        // pipe that delivers bytes one at a time, which is not worth serving).
        if (next_block() && end_ - at_ >= 3 && std::memcmp(at_, kByteOrderMark, sizeof kByteOrderMark) == 0) {
            at_ += 3;
        }
    }
    for (;;) {
        while (at_ < end_ && is_separator(*at_)) ++at_;
        end_text_if_marked();
        if (at_ < end_) break;
        if (!next_block()) {
            piece_ = {};
            readable_after_ = 0;
            return false;
        }
    }
    return true;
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

// ---------------------------------------------------------------------------
// x86 kernels (x86_simd.h): the scan for a token's end, and the plain form
// that serves where they are not built. Every byte that ends a token (the
// separators and 0x1A) is below 0x21.
// ---------------------------------------------------------------------------
namespace {

// The plain form takes 8 bytes at a time as one word (SWAR): a byte of the
// word is below 0x21 when subtracting 0x21 from it borrows, which sets its
// high bit where the byte's own high bit was clear. A borrow runs only from
// a byte that is below 0x21 into the bytes above it, so a word without a
// flag holds no token end, and one with a flag is looked at byte by byte.
#ifndef QUILT_X86_SSE2
const unsigned char* find_token_end_words(const unsigned char* at, const unsigned char* end) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    while (end - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        if (((word - 0x21 * kOnes) & ~word & 0x80 * kOnes) != 0) {
            for (int i = 0; i < 8; ++i) {
                if (ends_token(at[i])) return at + i;
            }
        }
        at += 8;
    }
    return at;
}
#endif

// Row tokens run to thousands of bytes, so with SSE2 they are scanned 16
// bytes at a time (32 with AVX2): 16 bytes with none at most 0x20 hold no
// token end. Only the bytes at most 0x20 of a step are looked at one by one.
#ifdef QUILT_X86_SSE2
// The first token end among the bytes from `at` whose bits are set in
// `low`, or null.
inline const unsigned char* first_token_end_of(const unsigned char* at, std::uint32_t low) {
    for (; low != 0; low &= low - 1) {
        const unsigned char* byte = at + std::countr_zero(low);
        if (ends_token(*byte)) return byte;
    }
    return nullptr;
}

const unsigned char* find_token_end_sse2(const unsigned char* at, const unsigned char* end) {
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, space), bytes)));
        if (const unsigned char* token_end = first_token_end_of(at, low)) return token_end;
        at += 16;
    }
    return at;
}
#endif

#ifdef QUILT_X86_AVX2
QUILT_AVX2_TARGET const unsigned char* find_token_end_avx2(const unsigned char* at, const unsigned char* end) {
    const __m256i space = _mm256_set1_epi8(0x20);
    while (end - at >= 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const auto low =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(bytes, space), bytes)));
        if (const unsigned char* token_end = first_token_end_of(at, low)) return token_end;
        at += 32;
    }
    return find_token_end_sse2(at, end);
}
#endif

const unsigned char* find_token_end(const unsigned char* at, const unsigned char* end) {
#if defined(QUILT_X86_AVX2)
    at = processor_has_avx2() ? find_token_end_avx2(at, end) : find_token_end_sse2(at, end);
#elif defined(QUILT_X86_SSE2)
    at = find_token_end_sse2(at, end);
#else
    at = find_token_end_words(at, end);
#endif
    // What the wide steps leave (fewer bytes than one step).
    while (at < end && !ends_token(*at)) ++at;
    return at;
}

}  // namespace
