// console_io.h - standard output and standard input as the console sees them.
//
// Output: texts are format strings filled with their values, written as
// bytes, with every "\n" sent out as CR LF (the console's line end) and every
// other byte, "\r" included, unchanged. On a terminal each text is written out
// before print returns, so a prompt or a message is visible at once; only
// in-place progress texts (ones ending in "\r") are sent sparingly, a few
// dozen a second (kProgressInterval in console_io.cpp says how, and why).
// Into a file or a pipe the texts are gathered in a buffer and written in
// order when it fills, before standard input is read, and at the end of a run.
//
// Input: standard input is read as text through a buffer of our own, so names
// typed one per line and a whole script of names arriving through a pipe in
// one burst are read alike. A byte 0x1A ends the input, as a text-mode read
// on the console's home system does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "cp932_text.h"

namespace console {

// One value for a format's conversion: %s takes text, %d / %6d a number,
// %c a byte.
// Text from a file, quoted in a notice: valid UTF-8, as notice_text.h makes
// it, and written as a name in UTF-8 is (below).
struct FileText {
    const char* utf8;
};

struct FormatArg {
    const char* text = nullptr;  // for %s
    std::size_t text_length = 0;
    long long number = 0;        // for %d and %c
    bool file_text = false;      // text is a FileText

    FormatArg(const char* value);                                   // NOLINT: implicit by design
    FormatArg(const std::string& value) : text(value.c_str()), text_length(value.size()) {}  // NOLINT
    FormatArg(int value) : number(value) {}                         // NOLINT
    FormatArg(unsigned value) : number(value) {}                    // NOLINT
    FormatArg(std::uint16_t value) : number(value) {}               // NOLINT
    FormatArg(long long value) : number(value) {}                   // NOLINT
    FormatArg(FileText value);                                      // NOLINT
};

// Prints a format of "%s", "%d", "%<width>d", "%c" and "%%" conversions, the
// values taken in order, in the form the output takes (below). A %s name is
// written as the C string it holds (up to its first zero byte). A conversion
// may name its value by number, as POSIX printf does ("%3$d": the third
// value), so that texts that say the same things in another order, or leave
// some out, take one list of values.
//
// The form of the output follows where it goes (os::output_device): into a
// file or a pipe, and on a terminal whose locale reads no UTF-8, the texts'
// CP932 bytes; on a terminal that reads UTF-8 the texts in UTF-8; on a
// Windows console the same UTF-8, written as characters. A %s value (a name,
// or a file's text) goes out so that the output stays in its one form:
// - in code page 932, a value in UTF-8 is converted, a character that code
//   page 932 lacks shown as \xNN escapes of its UTF-8 bytes, as is a byte
//   that is no part of a UTF-8 character; a name that is not UTF-8 but is
//   CP932 goes out as the bytes it is;
// - in UTF-8, a value goes out as it is, but each byte that is no part of a
//   UTF-8 character shown as \xNN;
// - on a terminal (a console) in either form, control characters are shown
//   as \xNN too, so that a name cannot retitle the window or clear it.
// The names themselves are never changed: files are opened under their bytes.
void print_with(const TextForms& format, std::initializer_list<FormatArg> args);

// An ASCII format: the same bytes in either form.
template <typename... Args>
void print(const char* format, const Args&... args) {
    print_with(TextForms{format, format}, {FormatArg(args)...});
}
template <std::size_t Length, typename... Args>
void print(const Cp932Text<Length>& format, const Args&... args) {
    print_with(format.forms(), {FormatArg(args)...});
}

// A per-row progress text: a format whose one conversion is "%6d" (a row
// number, at most 6 digits), laid out once in the form the output takes
// when it is made, so that each print patches the six digits in place and
// puts the line whole. The bytes are those of print(format, row).
class RowCounter {
public:
    explicit RowCounter(const char* ascii_format) : RowCounter(TextForms{ascii_format, ascii_format}) {}
    template <std::size_t Length>
    explicit RowCounter(const Cp932Text<Length>& format) : RowCounter(format.forms()) {}
    explicit RowCounter(const TextForms& format);
    void print(std::uint32_t row);

private:
    const TextForms format_;
    // The laid-out line; room for a progress text in its longest form, with
    // CR LF. Length 0: the format is printed through print_with instead.
    static constexpr std::size_t kCapacity = 128;
    // A line this long or shorter is copied into the output as this many
    // bytes (a copy of fixed length costs a few moves, not a call).
    static constexpr std::size_t kShortLine = 32;
    char line_[kCapacity];
    std::size_t length_ = 0;
    std::size_t digits_at_ = 0;
    // The row the six places show (0: blanks). The rows of a run come one
    // after another, so the next row's digits are mostly this one's with the
    // last digit moved on, not a number laid out anew.
    std::uint32_t shown_row_ = 0;
};

// Writes a text in the form the output takes, as it is (no conversions).
void write_text(const TextForms& text);

// Writes raw bytes (translating "\n" as every text does).
void write_bytes(const char* data, std::size_t size);

// Writes out whatever is gathered. Called before input is read and before
// the process ends.
void flush();

// Where the output goes: standard output, as a run starts, or, from the
// call on, standard error or nowhere (for a run whose standard output is one
// of its own files, which the texts must not be written into). What was
// gathered for the old place and not yet written is dropped, not sent
// there; the form of the output is that of the new place.
enum class OutputTarget { StandardOutput, StandardError, Nowhere };
void send_output_to(OutputTarget target);

// Reads one byte of standard input; false at the end of the input (or on a
// read error, which counts as the end).
bool read_byte(unsigned char& byte);

// Reads one name line: the bytes up to the next line feed or the end of the
// input. The line feed and a carriage return directly before it are dropped;
// a carriage return anywhere else stays. A line that begins with a quote,
// ' or ", and ends with the same quote followed by blanks (spaces, tabs),
// loses those blanks: some terminals type a blank after a dropped file's
// quoted path, and the quotes then go as os::name_from_standard_input says. The name ends at a zero byte, as a
// C string does, so the echo line and the open of the file agree on it.
// At most `limit` bytes are kept: the rest of a longer line is read and
// dropped, so that memory stays fixed even for an endless line. Returns
// false when the input ended before any byte of the line.
bool read_name_line(std::string& name, std::size_t limit);

}  // namespace console
