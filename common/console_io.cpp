#include "console_io.h"

#include <chrono>
#include <cstring>

#include "cache_line.h"
#include "os.h"
#include "wide_text.h"

namespace console {
namespace {

// 64 KiB holds every text of a run several times over; the buffer exists so
// that a run into a pipe or a file costs a handful of writes.
constexpr std::size_t kOutputBufferSize = 64 * 1024;
constexpr std::size_t kInputBufferSize = 4096;
constexpr unsigned char kTextEnd = 0x1A;

// On a terminal, an in-place progress text (one ending in "\r") that comes
// sooner than this after the last write waits for the next text: a row
// counter printed per row would otherwise cost a system call per row, and
// the eye cannot follow faster than this anyway. Every other text, and the
// last progress text before it, is written out at once. A waiting progress
// text that the next one of the same length would overwrite whole on the
// screen is dropped for it: the screen shows the same, and the terminal is
// not sent a row counter for every row (a few hundred kilobytes a run, whose
// handling by the terminal cost the run several per cent).
constexpr auto kProgressInterval = std::chrono::milliseconds(20);
constexpr std::size_t kNoText = static_cast<std::size_t>(-1);

// The main thread writes this state at every row (the progress text), and
// the helper threads never read it: it has cache lines of its own
// (cache_line.h). A variable beside it that every parsing thread reads, such
// as a processor check, would otherwise move between the cores at every row.
struct alignas(kCacheLineSpan) OutputState {
    char buffer[kOutputBufferSize];
    std::size_t used = 0;
    OutputTarget target = OutputTarget::StandardOutput;
    bool device_known = false;  // told at the first print
    os::OutputDevice device = os::OutputDevice::FileOrPipe;
    std::chrono::steady_clock::time_point last_write{};
    std::size_t writes = 0;  // buffers written out so far
    char last_byte = '\n';   // the last byte put (a run starts on a fresh line)
    // Where the waiting progress text begins, if one is waiting: it runs to
    // the start of the next text, as every text passes through text_finished.
    std::size_t waiting_progress_at = kNoText;
};
OutputState output;

struct alignas(kCacheLineSpan) InputState {
    unsigned char buffer[kInputBufferSize];
    std::size_t next = 0;
    std::size_t filled = 0;
    bool ended = false;
};
InputState input;

os::Handle target_handle() {
    return output.target == OutputTarget::StandardError ? os::kStandardError : os::kStandardOutput;
}

os::OutputDevice output_device() {
    if (!output.device_known) {
        output.device = output.target == OutputTarget::Nowhere ? os::OutputDevice::FileOrPipe
                                                                : os::output_device(target_handle());
        output.device_known = true;
    }
    return output.device;
}

bool output_is_terminal() { return output_device() != os::OutputDevice::FileOrPipe; }

// Whether the texts go out in UTF-8, the form the sources hold them in, and
// names as they are held; else in code page 932, names in their CP932 form.
bool output_takes_utf8() {
    const os::OutputDevice device = output_device();
    return device == os::OutputDevice::Utf8Terminal || device == os::OutputDevice::Console;
}

// The form of a fixed text that the output takes.
const char* form_for_output(const TextForms& text) { return output_takes_utf8() ? text.utf8 : text.cp932; }

void write_out_buffer() {
    // Console write failures have no one to be reported to; the run goes on.
    if (output.target == OutputTarget::Nowhere) {
        output.used = 0;
    } else if (output_device() == os::OutputDevice::Console) {
        // A character cut in two by a full buffer waits here for its end.
        const std::size_t taken = os::write_console_text(target_handle(), output.buffer, output.used);
        std::memmove(output.buffer, output.buffer + taken, output.used - taken);
        output.used -= taken;
    } else {
        if (output.used > 0) os::write_all(target_handle(), output.buffer, output.used);
        output.used = 0;
    }
    ++output.writes;
    output.waiting_progress_at = kNoText;
}

void put(char byte) {
    if (output.used + 2 > kOutputBufferSize) write_out_buffer();
    if (byte == '\n') output.buffer[output.used++] = '\r';
    output.buffer[output.used++] = byte;
    output.last_byte = byte;
}

void put_number(long long number, int width) {
    char digits[24];
    int count = 0;
    const bool negative = number < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(number)
                                            : static_cast<unsigned long long>(number);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    for (int pad = count + (negative ? 1 : 0); pad < width; ++pad) put(' ');
    if (negative) put('-');
    while (count > 0) put(digits[--count]);
}

// Where the text being put together began: its first byte in the buffer,
// and the buffers written out before it (a full buffer may be written out
// in the middle of a text).
struct TextStart {
    std::size_t at;
    std::size_t writes;
    bool at_line_start;
};
TextStart text_start() {
    return {output.used, output.writes, output.last_byte == '\r' || output.last_byte == '\n'};
}

// A progress text the next one of its length overwrites whole: it starts at
// the start of a line and its only line-moving byte is its final "\r".
bool overwritten_whole_by_the_next(TextStart start) {
    const std::size_t length = output.used - start.at;
    return start.at_line_start && std::memchr(output.buffer + start.at, '\r', length - 1) == nullptr &&
           std::memchr(output.buffer + start.at, '\n', length) == nullptr;
}

// Called after each text: on a terminal the text is written out now, but
// for a progress text that follows the last write too closely. Into a file
// or a pipe texts wait for the buffer to fill.
void text_finished(TextStart start) {
    if (!output_is_terminal() || output.used == 0) return;
    const auto now = std::chrono::steady_clock::now();
    const bool in_place = output.buffer[output.used - 1] == '\r';
    if (in_place && now - output.last_write < kProgressInterval) {
        const std::size_t length = output.used - start.at;
        if (start.writes != output.writes || !overwritten_whole_by_the_next(start)) {
            output.waiting_progress_at = kNoText;  // split by a write, or not a single line: kept as it is
        } else if (output.waiting_progress_at != kNoText && start.at - output.waiting_progress_at == length) {
            std::memmove(output.buffer + output.waiting_progress_at, output.buffer + start.at, length);
            output.used = output.waiting_progress_at + length;
        } else {
            output.waiting_progress_at = start.at;
        }
        return;
    }
    write_out_buffer();
    output.last_write = now;
}

// A byte shown as \xNN: a control byte of a name on a terminal, so that a
// name cannot set the window's title, clear the screen or move the cursor;
// a byte that is no part of a character the output can show; and the bytes
// of a character code page 932 lacks, in code page 932 output. Quotes of a
// file's text show such characters the same way (notice_text.h).
void put_escaped(unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    put('\\');
    put('x');
    put(kHex[byte >> 4]);
    put(kHex[byte & 0x0F]);
}
void put_escaped(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) put_escaped(static_cast<unsigned char>(bytes[i]));
}
bool is_control(char32_t character) { return character < 0x20 || (character >= 0x7F && character <= 0x9F); }

// The character of well-formed UTF-8 at the front of `text` (not empty); a
// length of 0 for a byte that starts none, or a surrogate (Windows names
// may hold one, wide_text.h), which is taken as that one byte.
wide_text::Decoded utf8_front(const char* text, std::size_t length) {
    const wide_text::Decoded decoded = wide_text::decode_one({text, length});
    const bool refused = decoded.length == 0 || (decoded.code_point == 0xFFFD && decoded.length == 1) ||
                         (decoded.code_point >= 0xD800 && decoded.code_point <= 0xDFFF);
    return refused ? wide_text::Decoded{0, 0} : decoded;
}

bool is_utf8(const char* text, std::size_t length) {
    for (std::size_t at = 0; at < length;) {
        const std::size_t taken = utf8_front(text + at, length - at).length;
        if (taken == 0) return false;
        at += taken;
    }
    return true;
}

// The bytes of the CP932 character at the front of `text` (not empty): 1 or
// 2, or 0 for a byte that starts none.
std::size_t cp932_front(const char* text, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80 || (lead >= 0xA1 && lead <= 0xDF)) return 1;
    if (length < 2) return 0;
    return cp932_detail::is_double_byte_code(unsigned{lead} << 8 | static_cast<unsigned char>(text[1])) ? 2 : 0;
}

bool is_cp932(const char* text, std::size_t length) {
    for (std::size_t at = 0; at < length;) {
        const std::size_t taken = cp932_front(text + at, length - at);
        if (taken == 0) return false;
        at += taken;
    }
    return true;
}

// Text as a terminal that reads UTF-8 (or the Windows console) shows it:
// each character of well-formed UTF-8 as it is, but control characters
// (C0, DEL and C1) on a terminal, and every byte that is no part of such a
// character anywhere, as \xNN.
void put_as_utf8(const char* text, std::size_t length) {
    const bool terminal = output_is_terminal();
    for (std::size_t at = 0; at < length;) {
        const wide_text::Decoded character = utf8_front(text + at, length - at);
        const std::size_t taken = character.length == 0 ? 1 : character.length;
        if (character.length == 0 || (terminal && is_control(character.code_point))) {
            put_escaped(text + at, taken);
        } else {
            for (std::size_t i = 0; i < taken; ++i) put(text[at + i]);
        }
        at += taken;
    }
}

// UTF-8 text in code page 932 output: each character as its CP932 bytes,
// one that code page 932 lacks as \xNN escapes of its UTF-8 bytes, and so
// every byte that is no part of a well-formed character. On a terminal the
// control characters too are escaped; a file or a pipe takes them as they
// are.
void put_utf8_as_cp932(const char* text, std::size_t length) {
    const bool terminal = output_is_terminal();
    for (std::size_t at = 0; at < length;) {
        const wide_text::Decoded character = utf8_front(text + at, length - at);
        if (character.length == 0) {
            put_escaped(static_cast<unsigned char>(text[at++]));
            continue;
        }
        const unsigned encoded = character.code_point < 0x80 ? character.code_point
                                                             : cp932_detail::find_cp932(character.code_point);
        if (encoded == 0 && character.code_point != 0) {
            put_escaped(text + at, character.length);  // none in code page 932 (C1 controls among them)
        } else if (terminal && is_control(character.code_point)) {
            put_escaped(static_cast<unsigned char>(encoded));
        } else {
            if (encoded >= 0x100) put(static_cast<char>(encoded >> 8));
            put(static_cast<char>(encoded & 0xFF));
        }
        at += character.length;
    }
}

// A name in code page 932 output. A name in UTF-8 (what names mostly are,
// and every name on Windows) goes out converted; one that is not, but is
// CP932 (a file made on a Japanese system of old), goes out as the bytes it
// is, its control bytes escaped on a terminal; any other takes the UTF-8
// conversion, where its stray bytes are escaped. Either way the output is
// CP932 throughout, for iconv and for a log viewer alike; the file is still
// opened under its own bytes.
void put_name_as_cp932(const char* name, std::size_t length) {
    if (is_utf8(name, length) || !is_cp932(name, length)) {
        put_utf8_as_cp932(name, length);
        return;
    }
    const bool terminal = output_is_terminal();
    for (std::size_t at = 0; at < length;) {
        const std::size_t taken = cp932_front(name + at, length - at);
        if (terminal && taken == 1 && is_control(static_cast<unsigned char>(name[at]))) {
            put_escaped(static_cast<unsigned char>(name[at]));
        } else {
            for (std::size_t i = 0; i < taken; ++i) put(name[at + i]);
        }
        at += taken;
    }
}

}  // namespace

FormatArg::FormatArg(const char* value) : text(value), text_length(std::strlen(value)) {}
FormatArg::FormatArg(FileText value) : text(value.utf8), text_length(std::strlen(value.utf8)), file_text(true) {}

void print_with(const TextForms& format_forms, std::initializer_list<FormatArg> args) {
    const char* format = form_for_output(format_forms);
    const TextStart start = text_start();
    const FormatArg* arg = args.begin();
    for (const char* at = format; *at != '\0'; ++at) {
        if (*at != '%') {
            put(*at);
            continue;
        }
        ++at;
        int width = 0;
        while (*at >= '0' && *at <= '9') width = width * 10 + (*at++ - '0');
        if (*at == '$') {
            // The number read was the value's, counted from 1; the width follows.
            if (width < 1 || static_cast<std::size_t>(width) > args.size()) return;
            arg = args.begin() + (width - 1);
            width = 0;
            ++at;
            while (*at >= '0' && *at <= '9') width = width * 10 + (*at++ - '0');
        }
        switch (*at) {
        case 's': {
            const void* zero = std::memchr(arg->text, '\0', arg->text_length);
            const std::size_t length =
                zero == nullptr ? arg->text_length : static_cast<std::size_t>(static_cast<const char*>(zero) - arg->text);
            if (output_takes_utf8()) {
                put_as_utf8(arg->text, length);
            } else if (arg->file_text) {
                put_utf8_as_cp932(arg->text, length);
            } else {
                put_name_as_cp932(arg->text, length);
            }
            ++arg;
            break;
        }
        case 'd': put_number((arg++)->number, width); break;
        case 'c': put(static_cast<char>((arg++)->number)); break;
        case '%': put('%'); break;
        default: return;  // a malformed format is a programming error; print no further
        }
    }
    text_finished(start);
}

RowCounter::RowCounter(const TextForms& format) : format_(format) {
    // The text as put() would lay it out: "\n" as CR LF, the rest as it is.
    const char* chosen = form_for_output(format);
    const char* conversion = std::strstr(chosen, "%6d");
    if (conversion == nullptr || std::strchr(chosen, '%') != conversion || std::strchr(conversion + 1, '%') != nullptr) {
        return;  // not a row counter's format: printed as any text is
    }
    for (const char* at = chosen; *at != '\0'; ++at) {
        if (length_ + 6 > kCapacity) {
            length_ = 0;  // too long for the line: printed as any text is
            return;
        }
        if (at == conversion) {
            digits_at_ = length_;
            std::memset(line_ + length_, ' ', 6);
            length_ += 6;
            at += 2;
            continue;
        }
        if (*at == '\n') line_[length_++] = '\r';
        line_[length_++] = *at;
    }
}

void RowCounter::print(std::uint32_t row) {
    // A text that a full buffer would cut in two goes the general way, as do
    // a number wider than its six places and a format not laid out.
    if (length_ == 0 || row > 999999 || output.used + length_ > kOutputBufferSize) {
        print_with(format_, {FormatArg(static_cast<unsigned>(row))});
        return;
    }
    if (row == shown_row_ + 1) {
        // One more than the row shown, which has at most six digits: the
        // nines at its end become zeros and the digit before them (or the
        // blank, for a number one digit longer) goes up by one.
        char* digit = line_ + digits_at_ + 5;
        while (*digit == '9') *digit-- = '0';
        *digit = *digit == ' ' ? '1' : static_cast<char>(*digit + 1);
    } else {
        char* digit = line_ + digits_at_ + 6;
        std::uint32_t rest = row;
        do {
            *--digit = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        while (digit != line_ + digits_at_) *--digit = ' ';
    }
    shown_row_ = row;
    if (!output_is_terminal()) {
        // Into a pipe or a file every row's text waits in the buffer, and
        // nothing more is to be decided for it: the row's whole cost is this
        // copy, of a fixed length where the line and the buffer have room
        // (the bytes past the line are overwritten by the next text).
        if (length_ <= kShortLine && output.used + kShortLine <= kOutputBufferSize) {
            std::memcpy(output.buffer + output.used, line_, kShortLine);
        } else {
            std::memcpy(output.buffer + output.used, line_, length_);
        }
        output.used += length_;
        output.last_byte = line_[length_ - 1];
        return;
    }
    const TextStart start = text_start();
    std::memcpy(output.buffer + output.used, line_, length_);
    output.used += length_;
    output.last_byte = line_[length_ - 1];
    text_finished(start);
}

void write_text(const TextForms& text) {
    const char* chosen = form_for_output(text);
    write_bytes(chosen, std::strlen(chosen));
}

void write_bytes(const char* data, std::size_t size) {
    const TextStart start = text_start();
    for (std::size_t i = 0; i < size; ++i) put(data[i]);
    text_finished(start);
}

void flush() { write_out_buffer(); }

void send_output_to(OutputTarget target) {
    output.used = 0;
    output.waiting_progress_at = kNoText;
    output.target = target;
    output.device_known = false;
}

bool read_byte(unsigned char& byte) {
    if (input.next == input.filled) {
        if (input.ended) return false;
        flush();  // whatever was asked must be visible before the answer is read
        const std::ptrdiff_t count = os::read_some(os::kStandardInput, input.buffer, kInputBufferSize);
        if (count <= 0) {
            input.ended = true;
            return false;
        }
        input.next = 0;
        input.filled = static_cast<std::size_t>(count);
    }
    byte = input.buffer[input.next++];
    if (byte == kTextEnd) {
        input.ended = true;
        input.next = input.filled;
        return false;
    }
    return true;
}

bool read_name_line(std::string& name, std::size_t limit) {
    name.clear();
    bool any_byte = false;
    bool cut = false;
    unsigned char byte = 0;
    while (read_byte(byte)) {
        any_byte = true;
        if (byte == '\n') {
            if (!cut && !name.empty() && name.back() == '\r') name.pop_back();
            break;
        }
        if (name.size() < limit) {
            name.push_back(static_cast<char>(byte));
        } else {
            cut = true;  // read and dropped: the line still ends where it ends
        }
    }
    const std::size_t zero = name.find('\0');
    if (zero != std::string::npos) name.resize(zero);
    if (!name.empty() && (name.front() == '\'' || name.front() == '"')) {
        const std::size_t last = name.find_last_not_of(" \t");
        if (last > 0 && name[last] == name.front()) name.resize(last + 1);
    }
    os::name_from_standard_input(name);
    return any_byte;
}

}  // namespace console
