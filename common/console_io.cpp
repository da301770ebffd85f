#include "console_io.h"

#include <chrono>
#include <cstring>

#include "cache_line.h"
#include "os.h"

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

os::OutputDevice output_device() {
    if (!output.device_known) {
        output.device = os::standard_output_device();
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
    if (output_device() == os::OutputDevice::Console) {
        // A character cut in two by a full buffer waits here for its end.
        const std::size_t taken = os::write_console_text(output.buffer, output.used);
        std::memmove(output.buffer, output.buffer + taken, output.used - taken);
        output.used -= taken;
    } else {
        if (output.used > 0) os::write_all(os::kStandardOutput, output.buffer, output.used);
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

// A control byte of a name shown on a terminal: as \xNN, so that a name
// cannot set the window's title, clear the screen or move the cursor. Files
// and pipes take every byte as it is.
void put_escaped(unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    put('\\');
    put('x');
    put(kHex[byte >> 4]);
    put(kHex[byte & 0x0F]);
}
bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// A name as the output takes it: as held, or in its CP932 form.
void put_name(const char* name, std::size_t length) {
    const bool terminal = output_is_terminal();
    if (output_takes_utf8()) {
        for (std::size_t i = 0; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(name[i]);
            // C1 controls (U+0080 to U+009F) are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
            const bool c1 = byte == 0xC2 && i + 1 < length && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(name[i + 1]) <= 0x9F;
            if (terminal && c1) {
                put_escaped(byte);
                put_escaped(static_cast<unsigned char>(name[++i]));
            } else if (terminal && is_control(byte)) {
                put_escaped(byte);
            } else {
                put(name[i]);
            }
        }
        return;
    }
    while (length > 0) {
        const os::NameCharacterBytes character = os::cp932_of_name_front(name, length);
        const auto first = static_cast<unsigned char>(character.bytes[0]);
        if (terminal && character.count == 1 && is_control(first)) {
            put_escaped(first);
        } else {
            for (std::size_t i = 0; i < character.count; ++i) put(character.bytes[i]);
        }
        name += character.taken;
        length -= character.taken;
    }
}

// A file's text quoted in code page 932 output: each character the texts'
// table holds as its CP932 bytes, every other one as \xNN escapes of its
// UTF-8 bytes (the text is valid UTF-8: FileText).
void put_file_text_cp932(const char* text, std::size_t length) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t at = 0; at < length;) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            put(static_cast<char>(lead));
            ++at;
            continue;
        }
        const std::size_t bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        char32_t code_point = lead & (0x7Fu >> bytes);
        for (std::size_t i = 1; i < bytes && at + i < length; ++i) {
            code_point = (code_point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
        }
        unsigned cp932 = 0;
        for (const cp932_detail::TableEntry& entry : cp932_detail::kTable) {
            if (entry.code_point == code_point) cp932 = entry.cp932;
        }
        if (cp932 != 0) {
            put(static_cast<char>(cp932 >> 8));
            put(static_cast<char>(cp932 & 0xFF));
        } else {
            for (std::size_t i = 0; i < bytes && at + i < length; ++i) {
                const auto byte = static_cast<unsigned char>(text[at + i]);
                put('\\');
                put('x');
                put(kHex[byte >> 4]);
                put(kHex[byte & 0x0F]);
            }
        }
        at += bytes;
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
            if (arg->file_text && !output_takes_utf8()) {
                put_file_text_cp932(arg->text, length);
            } else {
                put_name(arg->text, length);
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
    os::name_from_standard_input(name);
    return any_byte;
}

}  // namespace console
