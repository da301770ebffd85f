/*
 * Builds the exact bytes that quiltjoin and quiltpart are expected to print, in CP932, so that
 * tests can compare a child's output with them byte for byte. Texts written here as UTF-8 literals
 * go through cp932, which passes them through crlf, converts them in this process with iconv, and
 * caches each result for the rest of the process. utf8_of_cp932 and readable convert the other way
 * for failure messages. The functions in expected build each message from fragments, and the
 * whole-run functions join the echo, open, dimension, progress and completion texts in the order a
 * run prints them. File names are appended as given, never converted.
 */
#include "console_texts.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "bitmaps.h"
#include "bytes.h"

namespace support {
namespace {

// The bytes of `input` converted by the system's iconv (glibc's converters,
// the ones the iconv program runs), here in the process: every test process
// converts the texts it needs, and a child per text would cost more than the
// runs it checks. Throws on a byte sequence that does not convert, unless
// `dropping_invalid` (iconv -c) says to leave such bytes out.
std::string iconv_converted(const char* to, const char* from, const std::string& input, bool dropping_invalid) {
    // iconv_open reports a pair it cannot convert by returning (iconv_t)-1, not a null handle.
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    std::string output;
    // iconv takes its input pointer as char**, hence the const_cast; iconv only reads through it.
    char* in = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    for (;;) {
        char buffer[4096];
        char* out = buffer;
        std::size_t out_left = sizeof buffer;
        // Once all input is used up, one more call with null input writes out any pending shift
        // state. The loop ends only after that flush succeeds, and empty input goes straight to
        // it.
        const bool flushing = in_left == 0;
        // iconv moves in and out forward and lowers both counts even when it fails, so whatever it
        // converted before a stop is still appended on the next line.
        const std::size_t done = flushing ? iconv(converter, nullptr, nullptr, &out, &out_left)
                                          : iconv(converter, &in, &in_left, &out, &out_left);
        output.append(buffer, static_cast<std::size_t>(out - buffer));
        // A successful pass over the input leaves in_left at 0, so the next pass is the flush.
        if (done != static_cast<std::size_t>(-1)) {
            if (flushing) break;
        } else if (errno == E2BIG) {
            // the buffer is full: go on with an empty one
        } else if (dropping_invalid && (errno == EILSEQ || errno == EINVAL)) {
            // Skips one byte and tries again, so a bad sequence is dropped a byte at a time.
            // EINVAL, an incomplete sequence at the end such as a lone trailing lead byte, is
            // dropped the same way until in_left reaches 0 and the flush follows.
            ++in;
            --in_left;
        } else {
            // The converter is closed before throwing so that a failed conversion still releases
            // it.
            iconv_close(converter);
            throw std::runtime_error(std::string("iconv cannot convert these bytes from ") + from + " to " + to);
        }
    }
    iconv_close(converter);
    return output;
}

// "%6d"-style right-aligned row numbers.
std::string six_wide(std::uint32_t number) {
    // "%6u" pads on the left to six characters: 42 becomes four spaces and "42". Wider numbers
    // take more room, and 16 bytes hold any uint32_t.
    char text[16];
    std::snprintf(text, sizeof text, "%6u", number);
    return text;
}

}  // namespace

std::string cp932(const std::string& utf8_text) {
    // The cache is keyed by the UTF-8 text before crlf. It lives for the whole process, so each
    // text is converted once and every later call costs one lookup.
    static std::map<std::string, std::string> converted;
    auto found = converted.find(utf8_text);
    if (found == converted.end()) {
        // A text that does not convert throws before emplace, so nothing is cached for it.
        found = converted.emplace(utf8_text, iconv_converted("CP932", "UTF-8", crlf(utf8_text), false)).first;
    }
    // Returns a copy, so callers may append to the result without touching the cache.
    return found->second;
}

// Converts strictly and throws on any byte that is not CP932, with no crlf step in this direction.
std::string utf8_of_cp932(const std::string& cp932_bytes) {
    return iconv_converted("UTF-8", "CP932", cp932_bytes, false);
}

std::string readable(const std::string& cp932_bytes) {
    std::string shown;
    // Drops bytes that do not convert instead of throwing, so a failure message can always be
    // built from whatever a child printed.
    for (const char byte : iconv_converted("UTF-8", "CP932", cp932_bytes, true)) {
        // Each CR is shown as backslash-r, so progress text that rewrites its line stays visible
        // in one message.
        shown += byte == '\r' ? std::string("\\r") : std::string(1, byte);
    }
    return shown;
}

namespace expected {

std::string ending_prompt() { return cp932("終了します。エンターキーを押してください。\n"); }
// The name is appended as raw bytes, matching the name the program was given rather than a
// converted one.
std::string open_failed(const std::string& name) { return name + cp932("のオープンに失敗しました\n"); }
std::string read_failed(const std::string& name) {
    return cp932("\n") + name + cp932("の読み込みに失敗しました。\n");
}
std::string row_length_line(std::uint32_t yoko0) {
    const std::uint32_t length = stored_row_length(yoko0);
    // The expected line shows the stored row length reduced modulo 65536, so a length of 70000
    // appears as 4464. The padding comes from pad_length. The line ends with a literal "\r\n" that
    // does not go through cp932.
    return cp932("yokoall(横幅*3+α)=") + std::to_string(length % 65536) + cp932("   redund(α)=") +
           std::to_string(pad_length(yoko0)) + "\r\n";
}

// ---- quiltjoin

std::string join_prompts() {
    return cp932("青のcsvファイル名は？緑のcsvファイル名は？赤のcsvファイル名は？作成するbmpファイル名は？");
}
std::string join_usage() {
    return cp932(
        "オペランドの数が正しくありません。以下の使用方法を参照してください。\n"
        "使用方法：quiltjoin [青csvファイル名] [緑csvファイル名] [赤csvファイル名] [出力ファイル名]\n"
        "　　　　　　.csv, .bmpなどの拡張子は必要です。\n"
        "このプログラムは規定の書式の入力csvファイル(BGR)から24ビット画像ファイルを作成するものです。\n"
        "青、緑、赤の入力ファイルの書式は全て同じです。\n"
        "　１行目：横幅（ピクセル）、縦幅（ピクセル）\n"
        "　　赤の横幅、縦幅が採用されます。他のファイルの横縦値は使われません。ダミーです。\n"
        "　２行目以降　ビットマップデータ（各ビットは0～255）。\n"
        "　　１ピクセルは１セルで、0が最低で、255が最高輝度です。\n"
        "　　csvファイルの最初の行は、bmpファイルの最下行になっています。\n"
        "　　すなわち、したから上に書いていくことになります。\n"
        "出力ファイルが既に存在するときは上書きされます。\n");
}
// ASCII only, so it is written as literal bytes without cp932.
std::string join_banner() { return "quiltjoin: CSV -> 24bitBMP\r\n"; }
std::string join_echo(const JoinNames& n) {
    return cp932("青csvファイル名は[") + n.blue + cp932("]\n緑csvファイル名は[") + n.green +
           cp932("]\n赤csvファイル名は[") + n.red + cp932("]\n作成bmpファイル名は[") + n.output + cp932("]\n");
}
std::string join_opened(const std::string& name) { return name + cp932("のオープンに成功しました。\n"); }
std::string join_inputs_opened(const JoinNames& n) {
    return join_opened(n.blue) + join_opened(n.green) + join_opened(n.red);
}
std::string join_all_opened(const JoinNames& n) { return join_inputs_opened(n) + join_opened(n.output); }
std::string join_dimension_lines(std::uint32_t yoko0, std::uint32_t tate0) {
    return cp932("横幅=") + std::to_string(yoko0) + cp932("     縦幅=") + std::to_string(tate0) + "\r\n" +
           row_length_line(yoko0);
}
std::string join_writing_starts() {
    // The CRs inside the text send the cursor back to the start of the line, where the row numbers
    // then overwrite the progress line.
    return cp932("ビットマップの書き出しを開始します。\r      行を処理しています。　　　　　\r");
}
std::string join_rows_start(std::uint32_t yoko0, std::uint32_t tate0) {
    return join_dimension_lines(yoko0, tate0) + join_writing_starts();
}
// Each row number ends with a CR so that the next one overwrites it.
std::string join_row_number(std::uint32_t row) { return six_wide(row) + "\r"; }
std::string join_row_numbers(std::uint32_t first, std::uint32_t last) {
    std::string numbers;
    // Covers first through last inclusive, so (1, 3) gives three six-wide numbers each followed by
    // CR. When first is greater than last the result is empty.
    for (std::uint32_t row = first; row <= last; ++row) numbers += join_row_number(row);
    return numbers;
}
// The leading CR returns to the start of the line still holding the last row number before the
// completion text is printed.
std::string join_completion() { return cp932("\rbmpファイルの生成が完了しました。　　　\n"); }
std::string join_size_unreadable(const std::string& red) {
    return red + cp932("の１行目から横幅と縦幅を読み取れませんでした。終了します。\n");
}
std::string join_output_open_failed(const std::string& output) {
    return cp932("出力ファイル") + output + cp932("をオープンできませんでした。終了します。\n");
}
std::string join_output_same_as_input(const std::string& output) {
    return cp932("出力ファイル") + output + cp932("は入力ファイルと同じです。終了します。\n");
}
std::string join_write_failed(const std::string& output) {
    return cp932("\n出力ファイル") + output + cp932("への書き込みに失敗しました。\n");
}
std::string join_completed_run(const JoinNames& n, std::uint32_t yoko0, std::uint32_t tate0) {
    // The full output of a clean join. When tate0 is 0, join_row_numbers adds nothing between the
    // start text and the completion text.
    return join_echo(n) + join_all_opened(n) + join_rows_start(yoko0, tate0) + join_row_numbers(1, tate0) +
           join_completion();
}

// ---- quiltpart

std::string part_prompts() {
    return cp932("変換元のbmpファイル名は？青のcsvファイル名は？緑のcsvファイル名は？赤のcsvファイル名は？");
}
// The program's own usage lines name it huetwist, as they always have.
std::string part_usage() {
    return cp932(
        "オペランドの数が正しくありません。以下の使用方法を参照してください。\n"
        "使用方法：huetwist [24bit-bmpファイル名] [青csvファイル名] [緑csvファイル名] [赤csvファイル名]\n"
        "このプログラムは24ビットbmpファイルの内容を青、緑、赤のcsvファイルに出力するものです。\n"
        "入力ファイルは24ビットbmpファイル（フルカラー）でなければなりません。\n"
        "出力ファイルの構造は以下の通りです。\n"
        "　１行目：横幅、縦幅\n"
        "　２行目以降：ビットマップ各行の輝度（0～0FFH）\n"
        "　　　　　なお、行は、画像の最も下からになります。\n");
}
std::string part_banner() { return "quiltpart: 24bitBMP -> CSV\r\n"; }
std::string part_echo(const PartNames& n) {
    return cp932("変換元bmpファイル名は[") + n.source + cp932("]\n青csvファイル名は[") + n.blue +
           cp932("]\n緑csvファイル名は[") + n.green + cp932("]\n赤csvファイル名は[") + n.red + cp932("]\n");
}
// quiltpart's success text differs from quiltjoin's join_opened, so the two are not shared.
std::string part_opened(const std::string& name) { return name + cp932("をオープンしました。\n"); }
std::string part_all_opened(const PartNames& n) {
    return part_opened(n.source) + part_opened(n.blue) + part_opened(n.green) + part_opened(n.red);
}
std::string part_source_open_failed(const std::string& source) {
    return source + cp932("をオープンできませんでした。終了します。\n");
}
std::string part_same_as_other_file(const std::string& plane) {
    return plane + cp932("は他の入出力ファイルと同じです。\n");
}
std::string part_not_bitmap() { return cp932("このファイルはbmpファイルではありません。\n"); }
std::string part_eight_bit() { return cp932("このファイルは8bitモードです。monoquiltを使ってください。\n"); }
std::string part_not_twenty_four_bit() { return cp932("24bitモードのbmpファイルではありません。\n"); }
std::string part_dimension_lines(std::uint32_t yoko0, std::uint32_t tate0) {
    // Unlike join_dimension_lines, tate0 comes first here and the labels are plain ASCII.
    return "tate0=" + std::to_string(tate0) + "    yoko0=" + std::to_string(yoko0) + "\r\n" + row_length_line(yoko0);
}
std::string part_rows_start(std::uint32_t yoko0, std::uint32_t tate0) {
    return part_dimension_lines(yoko0, tate0) + cp932("ピクセルの読み込み書き出しを行います。\n");
}
// The row text follows the number and ends in CR, so each row's text overwrites the one before.
std::string part_row_text(std::uint32_t row) { return six_wide(row) + cp932("行目の処理をしています。\r"); }
std::string part_row_texts(std::uint32_t first, std::uint32_t last) {
    std::string texts;
    for (std::uint32_t row = first; row <= last; ++row) texts += part_row_text(row);
    return texts;
}
std::string part_completion() { return cp932("処理が完了しました。　　　　　\n"); }
std::string part_pixels_ended(const std::string& source) {
    return cp932("\n") + source + cp932("のピクセルデータが途中で終わっています。\n");
}
std::string part_write_failed(const std::string& plane) {
    return cp932("\n") + plane + cp932("への書き込みに失敗しました。\n");
}
std::string part_temporary_copy_no_descriptor() {
    return cp932("同時に開けるファイルの数の上限に達したので、bmpのコピーを作れませんでした。\n");
}
std::string part_temporary_copy_failed(const std::string& folder) {
    return cp932("一時フォルダー（") + folder + cp932("）にbmpのコピーを作れませんでした。\n");
}
std::string part_completed_run(const PartNames& n, std::uint32_t yoko0, std::uint32_t tate0,
                               const std::string& size_notice) {
    // The size notice goes between the dimension lines and the start text, which is why
    // part_rows_start cannot be reused here. The run ends with the banner printed again after the
    // completion text.
    return part_echo(n) + part_all_opened(n) + part_dimension_lines(yoko0, tate0) + size_notice +
           cp932("ピクセルの読み込み書き出しを行います。\n") + part_row_texts(1, tate0) + part_completion() +
           part_banner();
}

// ---- quiltjoin's notices of what it repaired

namespace {
std::string number(std::uint32_t value) { return std::to_string(value); }
std::string size_taken(std::uint32_t yoko0, std::uint32_t tate0) {
    return cp932("横幅=") + number(yoko0) + cp932("、縦幅=") + number(tate0);
}
// A spreadsheet's name of a column: A to Z, then AA, AB and so on.
std::string column_name(std::uint32_t cell) {
    std::string name;
    // Bijective base 26. For 28: (28-1)%26 = 1 gives 'B', then cell becomes 27/26 = 1, and
    // (1-1)%26 = 0 gives 'A', so the result is "AB". 26 gives "Z", and 0 gives an empty name.
    for (; cell > 0; cell = (cell - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (cell - 1) % 26));
    return name;
}
std::string first_cell(std::uint32_t line, std::uint32_t cell) {
    // Opens a full-width parenthesis that every caller closes after its own detail.
    return cp932("（最初は") + number(line) + cp932("行目の") + column_name(cell) + cp932("列、") + number(cell) +
           cp932("番目のセル");
}
std::string quoted(const std::string& text) { return cp932("「") + text + cp932("」"); }
std::string size_form_todo() {
    return cp932("1行目には横幅と縦幅を、半角のコンマで区切った2つの整数で書いてください（例：640,480）。\n");
}
}  // namespace

std::string join_size_line_form(const std::string& red, std::uint32_t line, const std::string& quote) {
    return red + cp932("の") + number(line) + cp932("行目は") + quoted(quote) + cp932("です。") + size_form_todo();
}
std::string join_size_line_has_blank(const std::string& red, std::uint32_t line, const std::string& quote) {
    return red + cp932("の") + number(line) + cp932("行目は") + quoted(quote) +
           cp932("で、空白が入っています。1行目には横幅と縦幅を、空白を入れずに半角のコンマだけで区切って書いてください"
                 "（例：640,480）。\n");
}
std::string join_utf16_plane(const std::string& name) {
    return name + cp932("はUTF-16で保存されているようで、数を正しく読めません。UTF-8かShift_JISで保存し直してください。\n");
}
std::string join_no_size_line_form(const std::string& red) {
    return red + cp932("にはサイズ行がありません。") + size_form_todo();
}
// When gigabytes is empty the approximate GB part is left out and only the byte count is shown.
std::string join_size_wrapped(const std::string& red, std::uint32_t line, const std::string& quote, std::uint32_t yoko0,
                              std::uint32_t tate0, const std::string& bytes, const std::string& gigabytes) {
    return red + cp932("の") + number(line) + cp932("行目（") + quoted(quote) +
           cp932("）の横幅か縦幅が0～65535の範囲にありません。65536で割った余りを取り、") + size_taken(yoko0, tate0) +
           cp932("とします。作られるビットマップは") + bytes + cp932("バイト") +
           (gigabytes.empty() ? std::string() : cp932("（約") + gigabytes + cp932(" GB）")) +
           cp932("です。横幅と縦幅は0～65535で書いてください。\n");
}
std::string join_size_has_more(const std::string& red, std::uint32_t line, const std::string& quote,
                               std::uint32_t yoko0, std::uint32_t tate0) {
    return red + cp932("の") + number(line) + cp932("行目（") + quoted(quote) +
           cp932("）には、横幅と縦幅の後ろにも数があります。サイズ行がなく、データ行から始まっているのかもしれません。"
                 "初めの2つの数を") +
           size_taken(yoko0, tate0) + cp932("とします。1行目に「横幅,縦幅」の形でサイズ行を書いてください。\n");
}
std::string join_size_line_differs(const std::string& plane, const std::string& size_file, std::uint32_t line,
                                   const std::string& quote, std::uint32_t yoko0, std::uint32_t tate0) {
    return plane + cp932("の") + number(line) + cp932("行目（") + quoted(quote) + cp932("）は、") + size_file +
           cp932("のサイズ行（") + size_taken(yoko0, tate0) +
           cp932("）と違います。サイズ行がないか、別の画像のファイルかもしれません。"
                 "この行はサイズ行とみなして読み飛ばしました。3つのファイルが同じ画像のものか確かめ、1行目に「横幅,縦幅」の形で"
                 "サイズ行を書いてください。\n");
}
std::string join_no_size_line(const std::string& red, const std::string& size_file, std::uint32_t yoko0,
                              std::uint32_t tate0) {
    return red + cp932("にはサイズ行がありません（空のファイルか、空行だけです）。") + size_taken(yoko0, tate0) +
           cp932("は") + size_file + cp932("から取りました。1行目に「横幅,縦幅」の形でサイズ行を書いてください。\n");
}
std::string join_blank_in_line(const std::string& name, std::uint32_t count, std::uint32_t line, std::uint32_t cell,
                               char separator, const std::string& quote) {
    // Any separator other than space, tab, CR and VT is named as a form feed.
    const std::string separator_name = separator == ' '    ? "空白"
                                       : separator == '\t' ? "タブ"
                                       : separator == '\r' ? "改行文字CR"
                                       : separator == 0x0B ? "垂直タブVT"
                                                           : "改ページFF";
    // A CR gets its own advice about line breaks inside a row, and every other separator gets the
    // plain comma advice.
    const std::string todo = separator == '\r' ? "行の途中に改行文字を入れず、セルは半角のコンマだけで区切ってください。\n"
                                                : "セルは半角のコンマだけで区切ってください。\n";
    return name + cp932("の") + number(count) +
           cp932("行は、途中に空白や改行文字などがあり、そこで行が分かれたので、別々のデータ行として読みました") +
           first_cell(line, cell) + cp932("にある" + separator_name + "：") + quoted(quote) + cp932("）。" + todo);
}
std::string join_no_data_lines(const std::string& name, std::uint32_t tate0) {
    return name + cp932("にはデータ行がないので、") + number(tate0) +
           cp932("行すべての値を0にしました。データ行を縦幅と同じ") + number(tate0) + cp932("行にしてください。\n");
}
std::string join_fewer_rows(const std::string& name, std::uint32_t count, std::uint32_t line, std::uint32_t tate0) {
    return name + cp932("はデータ行が縦幅より") + number(count) +
           cp932("行少ないので、最後のデータ行（") + number(line) + cp932("行目）を繰り返しました。データ行を縦幅と同じ") +
           number(tate0) + cp932("行にしてください。\n");
}
std::string join_more_rows(const std::string& name, std::uint32_t count, std::uint32_t line, const std::string& quote,
                           std::uint32_t tate0) {
    return name + cp932("はデータ行が縦幅より") + number(count) +
           cp932("行多いので、余った行を読み飛ばしました（") + number(line) + cp932("行目の") + quoted(quote) +
           cp932("から）。データ行を縦幅と同じ") + number(tate0) + cp932("行にしてください。\n");
}
std::string join_more_rows_may_follow(const std::string& name, std::uint32_t tate0) {
    return name +
           cp932("はパイプで、最後の行の後も閉じられていなかったので、続きを待たずに終えました。データ行がまだ続くかもしれません。"
                 "データ行を縦幅と同じ") +
           number(tate0) + cp932("行にし、書き終えたらパイプを閉じてください。\n");
}
std::string join_short_rows(const std::string& name, std::uint32_t count, std::uint32_t line, std::uint32_t cell,
                            std::uint32_t yoko0) {
    std::string todo = cp932("どの行にも横幅と同じ") + number(yoko0) + cp932("個のセルを書いてください。\n");
    // A cut at cell 16385 means the row stopped after 16384 cells, the spreadsheet limit that the
    // text names. 1025 and 257 get the same kind of advice with cell - 1 as the limit, and any
    // other cell keeps the default advice.
    if (cell == 16385) {
        todo = cp932("表計算ソフトの列の上限（16384列）で行が切れたのかもしれません。横幅が16384を超える画像は、"
                     "表計算ソフトでは編集できません。\n");
    } else if (cell == 1025 || cell == 257) {
        todo = cp932("表計算ソフトの列の上限（") + number(cell - 1) +
               cp932("列）で行が切れたのかもしれません。もっと多くの列を扱えるバージョンやソフトで編集してください。\n");
    }
    return name + cp932("のデータ行のうち") + number(count) +
           cp932("行はセルが横幅より少ないので、足りないセルに直前の値を入れました") + first_cell(line, cell) +
           cp932("）。") + todo;
}
std::string join_long_rows(const std::string& name, std::uint32_t count, std::uint32_t line, std::uint32_t cell,
                           const std::string& quote, std::uint32_t yoko0) {
    return name + cp932("のデータ行のうち") + number(count) +
           cp932("行はセルが横幅より多いので、余ったセルを読み飛ばしました") + first_cell(line, cell) + cp932("の") +
           quoted(quote) + cp932("）。どの行にも横幅と同じ") + number(yoko0) + cp932("個のセルを書いてください。\n");
}
std::string join_out_of_range(const std::string& name, std::uint32_t count, std::uint32_t line, std::uint32_t cell,
                              const std::string& quote) {
    return name + cp932("の") + number(count) +
           cp932("個のセルは値が0～255の範囲にないので、256で割った余りを使いました") + first_cell(line, cell) +
           cp932("の") + quoted(quote) + cp932("）。0～255に収めてから保存してください。\n");
}
std::string join_digits_cut(const std::string& name, std::uint32_t count, std::uint32_t line, std::uint32_t cell,
                            const std::string& quote) {
    return name + cp932("の") + number(count) +
           cp932("個のセルは数字の後ろに小数点などの文字があるので、その文字から後ろを切り捨て、前までの整数を使いました") +
           first_cell(line, cell) + cp932("の") + quoted(quote) + cp932("）。小数は四捨五入し、整数で保存してください。\n");
}
std::string join_no_number(const std::string& name, std::uint32_t count, std::uint32_t line, std::uint32_t cell,
                           const std::string& quote, bool full_width_digits) {
    // full_width_digits picks which closing advice follows the quoted cell.
    return name + cp932("の") + number(count) +
           cp932("個のセルは数として読めないので、直前の値（行の最初のセルなら0）を使いました") + first_cell(line, cell) +
           cp932("の") + quoted(quote) +
           cp932(full_width_digits ? "）。全角の数字は数として読めません。半角数字だけで保存してください。\n"
                     : "）。空のセルをなくし、引用符や文字を付けずに半角数字だけで保存してください。\n");
}
std::string join_repaired_run(const JoinNames& n, std::uint32_t yoko0, std::uint32_t tate0,
                              const std::string& size_notices, const std::string& row_notices) {
    // One line end leaves the line of the row numbers before the first row notice.
    return join_echo(n) + join_all_opened(n) + join_dimension_lines(yoko0, tate0) + size_notices +
           join_writing_starts() + join_row_numbers(1, tate0) + (row_notices.empty() ? "" : "\r\n") + row_notices +
           join_completion();
}


// ---- quiltpart's notice of a header size taken modulo 65536

std::string part_size_wrapped(const std::string& source, std::uint32_t yoko0, std::uint32_t tate0) {
    // Unlike join_size_wrapped, this notice names no line and no bitmap size, only the size taken.
    return source + cp932("のヘッダーの横幅か縦幅が0～65535の範囲にありません。65536で割った余りを取り、") +
           size_taken(yoko0, tate0) + cp932("とします。横幅と縦幅が65535以下の画像にしてから変換してください。\n");
}

std::string memory_ran_out() { return cp932("メモリが足りなくなりました。終了します。\n"); }
std::string same_as_standard_output(const std::string& name) {
    return name + cp932("は標準出力と同じです。終了します。\n");
}
std::string join_same_pipe_twice(const std::string& plane) {
    return plane + cp932("は前に指定したパイプと同じです。終了します。\n");
}
std::string join_replace_failed(const std::string& output) {
    return cp932("\n出力ファイル") + output + cp932("を置き換えられませんでした。\n");
}

std::string part_replace_failed(const std::string& plane) {
    // The leading line end is a bare "\n" outside cp932, so it skips crlf, whereas
    // join_replace_failed's line end goes through cp932.
    return "\n" + plane + cp932("を置き換えられませんでした。\n");
}

// Only the name and the fixed text; no line end goes before it.
std::string another_run_replacing(const std::string& name) { return name + cp932("は別の実行が置き換え中です。\n"); }

}  // namespace expected
}  // namespace support
