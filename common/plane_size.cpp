/*
 * Reads a plane file's size token byte by byte, in whatever pieces the reader hands over, and
 * decides which of a run's three files sets the size. PlaneSizeParser is a state machine over
 * expect_: an optional sign, digits and a comma, then the height's sign and digits, then any
 * further cells, which can only set more_numbers_. read_size_line starts the first token, quotes
 * its line and feeds the parser piece by piece. decide_run_size then weighs the three SizeLines
 * and notes the repairs each file's size line needs.
 */
#include "plane_size.h"

#include "notice_text.h"

// Returns true while the parser still wants bytes, and false once it is Done or Failed; after
// that, each later call returns false at once. A decimal_digit value of 10 or more is taken as no
// digit.
bool PlaneSizeParser::feed(std::string_view bytes) {
    for (const char byte : bytes) {
        const unsigned digit = decimal_digit(byte);
        switch (expect_) {
        case Expect::Sign:
            if (byte == '+' || byte == '-') {
                negative_ = byte == '-';
                expect_ = Expect::FirstDigit;
                break;
            }
            [[fallthrough]];
        case Expect::FirstDigit:
            if (digit >= 10) {
                expect_ = Expect::Failed;
                return false;
            }
            numbers_[number_].start(negative_, digit);
            expect_ = Expect::Digit;
            break;
        case Expect::Digit:
            if (digit < 10) {
                numbers_[number_].step(digit);
                break;
            }
            if (number_ == 1) {
                // The rest is ignored; only a cell with anything in it after
                // a comma is worth telling.
                if (byte != ',') {
                    expect_ = Expect::Done;
                    return false;
                }
                expect_ = Expect::AfterHeight;
                break;
            }
            // A non-comma after the width's digits fails the token, so "640x480" gives no size.
            if (byte != ',') {
                expect_ = Expect::Failed;
                return false;
            }
            number_ = 1;
            negative_ = false;
            expect_ = Expect::Sign;
            break;
        case Expect::AfterHeight:
            // Cells of no digit or only zeros pad the line (to the rows'
            // width, or a column's name): only another digit is a number.
            if (byte < '1' || byte > '9') break;
            // In "640,480,0,12", the 1 of 12 sets more_numbers_, while "640,480,0,0" leaves it
            // false.
            more_numbers_ = true;
            expect_ = Expect::Done;
            return false;
        case Expect::Done:
        case Expect::Failed: return false;
        }
    }
    return true;
}

// "640,480" ends in Digit with number_ 1 and gives a size. "640," ends waiting for a sign, gives
// none and leaves `size` untouched.
bool PlaneSizeParser::result(PlaneSize& size) const {
    // Both numbers, the height's digits ending the token or followed by
    // the rest of the line.
    const bool height_taken = (expect_ == Expect::Digit && number_ == 1) || expect_ == Expect::Done ||
                              expect_ == Expect::AfterHeight;
    if (!height_taken) return false;
    size.yoko0 = static_cast<std::uint16_t>(numbers_[0].value());
    size.tate0 = static_cast<std::uint16_t>(numbers_[1].value());
    return true;
}

bool PlaneSizeParser::wrapped() const { return numbers_[0].outside() || numbers_[1].outside(); }

bool parse_plane_size(std::string_view token, PlaneSize& size) {
    PlaneSizeParser parser;
    // feed's result is not needed here, because result() reads the state feed stopped in.
    parser.feed(token);
    return parser.result(size);
}

PlaneRead read_size_line(PlaneTokenReader& reader, SizeLine& line) {
    line = SizeLine{};
    if (!reader.start_token()) return reader.read_failed() ? PlaneRead::Failed : PlaneRead::NoToken;
    line.has_token = true;
    line.line = reader.line();
    // The quote is cut from the bytes ahead before finish_token is given that same point. So none
    // of the token is taken in bulk, and the parser sees it from its first piece.
    const std::string_view text = line_start(reader.bytes_ahead());
    line.quote.length = quote_for_notice(text, line.quote.text, RepairQuote::kCapacity);
    line.quote.taken = true;
    reader.finish_token(reader.bytes_ahead().data());
    PlaneSizeParser parser;
    // Once feed wants no more, no further piece is asked for.
    while (parser.feed(reader.piece()) && reader.next_piece()) {
    }
    PlaneSize parsed;
    // A token that does not parse leaves size empty, with has_token still true.
    if (parser.result(parsed)) {
        line.size = parsed;
        line.wrapped = parser.wrapped();
        line.more_numbers = parser.more_numbers();
    }
    return reader.read_failed() ? PlaneRead::Failed : PlaneRead::Token;
}

bool read_plane_size(PlaneTokenReader& reader, std::optional<PlaneSize>& size) {
    SizeLine line;
    // A failed read also returns false, through has_token, after setting `size` to empty; only
    // NoToken leaves `size` as it was.
    if (read_size_line(reader, line) == PlaneRead::NoToken) return false;
    size = line.size;
    return line.has_token;
}

RunSize decide_run_size(const std::array<SizeLine, 3>& lines, std::array<PlaneRepairs, 3>& repairs) {
    // Each file's first token in place of the one before: the last file
    // with a token decides, the red one where it has one.
    RunSize decided{};
    // With tokens in files 0 and 2, file 2 decides; with a token only in file 0, file 0 does.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].has_token) decided = {lines[i].size, i};
    }
    // There are no notes when no file has a token, or when the deciding token gave no size.
    if (!decided.size) return decided;
    const std::size_t red = lines.size() - 1;
    const auto note = [&](std::size_t file, Repair kind) {
        repairs[file].note(kind, lines[file].line, 0);
        repairs[file].quote(kind, lines[file].quote.view());
    };
    const SizeLine& deciding = lines[decided.from];
    if (deciding.wrapped) note(decided.from, Repair::SizeWrapped);
    if (deciding.more_numbers) note(decided.from, Repair::SizeHasMore);
    if (!lines[red].has_token) repairs[red].note(Repair::NoSizeLine, 0, 0);
    // Only files before the deciding one can hold a token, so only they are checked.
    for (std::size_t i = 0; i < decided.from; ++i) {
        if (lines[i].has_token && !lines[i].gives(*decided.size)) note(i, Repair::SizeDiffers);
    }
    return decided;
}
