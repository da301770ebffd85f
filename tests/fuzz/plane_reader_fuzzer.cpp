// Fuzz target: the plane-file reader. The input is the whole plane file.
//
// It is read twice through PlaneTokenReader: once from a memory file (one block,
// as a regular file of this size reads) and once from a socket that delivers
// it in small messages, so that tokens, byte-order marks and separators fall
// across block boundaries. Both must give the tokens that the plain model in
// reference_models.h gives. Every token then goes through parse_plane_size,
// through the streamed row form fed a byte at a time (against the whole
// token's row form), and through next_plane_cell cell by cell, held against
// next_plane_cell_general and the model: the same value and the same cursor
// after every cell.
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "plane_cells.h"
#include "plane_size.h"
#include "plane_tokens.h"
#include "reference_models.h"

namespace {

using reference::expect;
using support::shown;

int memory_file(const std::string& bytes) {
    const int descriptor = ::memfd_create("plane", MFD_CLOEXEC);
    expect(descriptor >= 0, "memfd_create");
    expect(::write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "memfd write");
    expect(::lseek(descriptor, 0, SEEK_SET) == 0, "memfd seek");
    return descriptor;
}

// Every token, put together from its pieces; no piece is longer than the
// stitching room.
std::vector<std::string> read_all_tokens(PlaneTokenReader& reader) {
    std::vector<std::string> tokens;
    while (reader.next_token()) {
        std::string token(reader.piece());
        while (reader.next_piece()) {
            expect(reader.piece().size() <= PlaneTokenReader::kStitchBytes, "a piece longer than the stitching room");
            token += reader.piece();
        }
        tokens.push_back(token);
    }
    expect(!reader.next_token() && !reader.read_failed(), "the end did not stay the end");
    return tokens;
}

// Message lengths from a small generator seeded by the input, the first at
// least 3 bytes long (a first block shorter than a byte-order mark is not
// searched for one).
std::vector<std::size_t> message_lengths(const std::string& bytes) {
    std::uint32_t state = 2166136261u;
    for (const char byte : bytes) state = (state ^ static_cast<unsigned char>(byte)) * 16777619u;
    std::vector<std::size_t> lengths;
    std::size_t left = bytes.size();
    bool first = true;
    while (left > 0) {
        state = state * 1103515245u + 12345u;
        std::size_t length = 1 + (state >> 16) % 7;
        if (first && length < 3) length = 3;
        if (length > left) length = left;
        lengths.push_back(length);
        left -= length;
        first = false;
    }
    return lengths;
}

std::vector<std::string> tokens_through_socket(const std::string& bytes) {
    int ends[2];
    expect(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0, "socketpair");
    const std::vector<std::size_t> lengths = message_lengths(bytes);
    std::thread writer([&] {
        std::size_t at = 0;
        for (const std::size_t length : lengths) {
            if (::write(ends[1], bytes.data() + at, length) != static_cast<ssize_t>(length)) break;
            at += length;
        }
        ::close(ends[1]);
    });
    PlaneTokenReader reader(ends[0]);
    std::vector<std::string> tokens = read_all_tokens(reader);
    writer.join();
    return tokens;
}

std::string listed(const std::vector<std::string>& tokens) {
    std::string out;
    for (const std::string& token : tokens) out += shown(token, 60) + "\n";
    return out;
}

void check_cells(const std::string& token, std::int32_t& carried) {
    CellCursor fast = cells_of(token);
    CellCursor general = cells_of(token);
    std::int32_t fast_value = carried;
    std::int32_t general_value = carried;
    std::int32_t model_value = carried;
    std::size_t model_at = 0;
    // Every cell of the token, then one more at its end (a cell that does
    // not parse and leaves the cursor where it is).
    for (bool at_end = false; !at_end;) {
        at_end = fast.at == fast.end;
        const std::size_t start = static_cast<std::size_t>(fast.at - token.data());
        const Repair fast_repair = next_plane_cell(fast, fast_value);
        const Repair general_repair = next_plane_cell_general(general, general_value);
        model_at = reference::next_cell(token, model_at, model_value);
        const std::string where = "token " + shown(token) + " cell at " + std::to_string(start);
        expect(fast.at == general.at && fast_value == general_value,
               "next_plane_cell and next_plane_cell_general differ", where);
        expect(fast_repair == general_repair, "next_plane_cell and next_plane_cell_general tell different repairs",
               where);
        expect(fast.end == general.end && fast.end == token.data() + token.size(), "cursor end moved", where);
        expect(static_cast<std::size_t>(fast.at - token.data()) == model_at && fast_value == model_value,
               "next_plane_cell differs from the model", where);
    }
    carried = fast_value;
}

// The streamed form of a row, fed the token a byte at a time, for as many
// cells as the token has and one more: what the whole token gives.
void check_streamed_cells(const std::string& token, std::int32_t carried) {
    const auto count = static_cast<std::uint32_t>(std::count(token.begin(), token.end(), ',') + 2);
    std::vector<unsigned char> whole(count);
    std::vector<unsigned char> streamed_bytes(count);
    CellCursor cursor = cells_of(token);
    std::int32_t whole_value = carried;
    PlaneRepairs whole_repairs;
    next_plane_cells(cursor, whole_value, count, whole.data(), whole_repairs, 1);
    PlaneRepairs streamed_repairs;
    StreamedCells streamed(carried, count, streamed_bytes.data(), streamed_repairs, 1);
    for (std::size_t at = 0; at < token.size() && streamed.feed(std::string_view(token).substr(at, 1)); ++at) {
    }
    streamed.finish();
    expect(streamed_bytes == whole && streamed.value() == whole_value, "streamed cells differ from the whole token",
           shown(token));
    expect(streamed_repairs == whole_repairs, "streamed cells tell other repairs than the whole token", shown(token));
    expect(streamed.cells_before_first_number() == cells_before_first_number(token, count),
           "the cells before the first number differ", shown(token));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> model = reference::tokens_of(bytes);

    PlaneTokenReader whole(memory_file(bytes));
    const std::vector<std::string> tokens = read_all_tokens(whole);
    expect(tokens == model, "tokens from a file differ from the model",
           "read:\n" + listed(tokens) + "model:\n" + listed(model));
    expect(tokens_through_socket(bytes) == model, "tokens read in small blocks differ from the model",
           "model:\n" + listed(model));

    std::int32_t carried = 0;  // a channel's value lives on from row to row
    for (const std::string& token : tokens) {
        PlaneSize parsed_size;
        const bool parsed = parse_plane_size(token, parsed_size);
        const reference::Size expected = reference::size_of(token);
        expect(parsed == expected.parsed &&
                   (!parsed || (parsed_size.yoko0 == expected.yoko0 && parsed_size.tate0 == expected.tate0)),
               "parse_plane_size differs from the model", shown(token));
        check_streamed_cells(token, carried);
        check_cells(token, carried);
    }
    return 0;
}
