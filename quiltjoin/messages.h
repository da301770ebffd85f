// messages.h - quiltjoin's console texts and exit statuses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "cp932_text.h"
#include "plane_repairs.h"
#include "shared_messages.h"

namespace join_text {

inline constexpr auto kOutputPrompt = "作成するbmpファイル名は？"_cp932;
inline constexpr auto kOutputEcho = "作成bmpファイル名は[%s]\n"_cp932;

inline constexpr auto kUsage =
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
    "出力ファイルが既に存在するときは上書きされます。\n"_cp932;

inline constexpr auto kOpened = "%sのオープンに成功しました。\n"_cp932;
inline constexpr auto kSizeUnreadable =
    "%sの１行目から横幅と縦幅を読み取れませんでした。終了します。\n"_cp932;
inline constexpr auto kOutputSameAsInput = "出力ファイル%sは入力ファイルと同じです。終了します。\n"_cp932;
inline constexpr auto kOutputOpenFailed = "出力ファイル%sをオープンできませんでした。終了します。\n"_cp932;
inline constexpr auto kDimensionLine = "横幅=%d     縦幅=%d\n"_cp932;
inline constexpr auto kWritingStarts = "ビットマップの書き出しを開始します。\r"_cp932;
// Six blanks in front: the row number ("%6d\r") is printed over them.
inline constexpr auto kRowsInProgress = "      行を処理しています。　　　　　\r"_cp932;
inline constexpr char kRowNumber[] = "%6d\r";
inline constexpr auto kOutputWriteFailed = "\n出力ファイル%sへの書き込みに失敗しました。\n"_cp932;
inline constexpr auto kCompleted = "\rbmpファイルの生成が完了しました。　　　\n"_cp932;
// The whole new bitmap could not take the output's name (Windows: another
// program holds the old file open); the old file stays.
inline constexpr auto kOutputReplaceFailed = "\n出力ファイル%sを置き換えられませんでした。\n"_cp932;
// Another run has been replacing files in the folder of the output, or of a
// plane file as the planes are opened, for as long as a run waits
// (os::kLockWaitSeconds).
inline constexpr auto kAnotherRunReplacing = "%sは別の実行が置き換え中です。\n"_cp932;
inline constexpr auto kAnotherRunReplacingAfterRows = "\n%sは別の実行が置き換え中です。\n"_cp932;
// A plane file that is the same pipe or FIFO as an earlier one.
inline constexpr auto kSamePipeTwice = "%sは前に指定したパイプと同じです。終了します。\n"_cp932;

// What the banner shows; it is stored one byte higher (console_frame.h).
inline constexpr char kBannerText[] = "quiltjoin: CSV -> 24bitBMP";

// Before the size-unreadable text (status 7): what the red file's first
// line held, and the form it should have. Name, line, the line quoted.
inline constexpr auto kSizeLineForm =
    "%sの%d行目は「%s」です。1行目には横幅と縦幅を、半角のコンマで区切った2つの整数で書いてください"
    "（例：640,480）。\n"_cp932;
// The same where that line holds a blank or a tab (as in "3, 2"): the two
// numbers may be right, the blank is what to take out.
inline constexpr auto kSizeLineHasBlank =
    "%sの%d行目は「%s」で、空白が入っています。1行目には横幅と縦幅を、空白を入れずに半角のコンマだけで"
    "区切って書いてください（例：640,480）。\n"_cp932;
// The same for a red file with no token (empty, or blank lines only).
inline constexpr auto kNoSizeLineForm =
    "%sにはサイズ行がありません。1行目には横幅と縦幅を、半角のコンマで区切った2つの整数で書いてください"
    "（例：640,480）。\n"_cp932;

// A plane file whose first bytes look like UTF-16 (plane_tokens.h): told
// in place of every other notice about it, which would all be about the
// zero bytes of its characters. For the red file, before the
// size-unreadable text.
inline constexpr auto kUtf16Plane = "%1$sはUTF-16で保存されているようで、数を正しく読めません。"_cp932;
inline constexpr auto kUtf16PlaneTodo = "UTF-8かShift_JISで保存し直してください。\n"_cp932;

// What a run repaired in the plane files, one notice per kind and file:
// what was found and done, then what to do. The size notices come before
// the first row (a user sees what size was taken before the output grows),
// the others after the last row, after one line end that leaves the line
// of the row numbers. Every notice takes the same values, each named by
// its number (console_io.h):
//   1 the file's name as given       2 the name of the file that gave the size
//   3 the width, 4 the height        5 how many (cells, or lines)
//   6 the first one's line           7 its spreadsheet column, 8 its cell
//   9 the file's text there, quoted  10 the bitmap's bytes
//   11 about how many GB they are, "（約1.3 GB）", where at least 10^8 bytes (else empty)
//   12 the byte that split a line, named (kSeparatorNames)
// Lines and cells are counted from 1, as an editor and a spreadsheet count.
inline constexpr auto kSizeWrapped =
    "%1$sの%6$d行目（「%9$s」）の横幅か縦幅が0～65535の範囲にありません。65536で割った余りを取り、"
    "横幅=%3$d、縦幅=%4$dとします。作られるビットマップは%10$dバイト%11$sです。"_cp932;
inline constexpr auto kSizeWrappedTodo = "横幅と縦幅は0～65535で書いてください。\n"_cp932;
inline constexpr auto kSizeHasMore =
    "%1$sの%6$d行目（「%9$s」）には、横幅と縦幅の後ろにも数があります。サイズ行がなく、データ行から"
    "始まっているのかもしれません。初めの2つの数を横幅=%3$d、縦幅=%4$dとします。"_cp932;
inline constexpr auto kSizeMissingTodo = "1行目に「横幅,縦幅」の形でサイズ行を書いてください。\n"_cp932;
inline constexpr auto kSizeDiffers =
    "%1$sの%6$d行目（「%9$s」）は、%2$sのサイズ行（横幅=%3$d、縦幅=%4$d）と違います。サイズ行がないか、"
    "別の画像のファイルかもしれません。この行はサイズ行とみなして読み飛ばしました。"_cp932;
inline constexpr auto kSizeDiffersTodo =
    "3つのファイルが同じ画像のものか確かめ、1行目に「横幅,縦幅」の形でサイズ行を書いてください。\n"_cp932;
inline constexpr auto kNoSizeLine =
    "%1$sにはサイズ行がありません（空のファイルか、空行だけです）。横幅=%3$d、縦幅=%4$dは%2$sから取りました。"_cp932;
inline constexpr auto kBlankInLine =
    "%1$sの%5$d行は、途中に空白や改行文字などがあり、そこで行が分かれたので、別々のデータ行として読みました"
    "（最初は%6$d行目の%7$s列、%8$d番目のセルにある%12$s：「%9$s」）。"_cp932;
inline constexpr auto kBlankInLineTodo = "セルは半角のコンマだけで区切ってください。\n"_cp932;
// In place of kBlankInLineTodo where a CR split the first line (as where
// paste or datamash join lines of CR LF files).
inline constexpr auto kCarriageReturnInLineTodo =
    "行の途中に改行文字を入れず、セルは半角のコンマだけで区切ってください。\n"_cp932;
inline constexpr auto kNoDataLines = "%1$sにはデータ行がないので、%4$d行すべての値を0にしました。"_cp932;
inline constexpr auto kRowCountTodo = "データ行を縦幅と同じ%4$d行にしてください。\n"_cp932;
inline constexpr auto kFewerRows =
    "%1$sはデータ行が縦幅より%5$d行少ないので、最後のデータ行（%6$d行目）を繰り返しました。"_cp932;
inline constexpr auto kMoreRows =
    "%1$sはデータ行が縦幅より%5$d行多いので、余った行を読み飛ばしました（%6$d行目の「%9$s」から）。"_cp932;
inline constexpr auto kMoreRowsMayFollow =
    "%1$sはパイプで、最後の行の後も閉じられていなかったので、続きを待たずに終えました。"
    "データ行がまだ続くかもしれません。"_cp932;
inline constexpr auto kMoreRowsMayFollowTodo = "データ行を縦幅と同じ%4$d行にし、書き終えたらパイプを閉じてください。\n"_cp932;
inline constexpr auto kShortRows =
    "%1$sのデータ行のうち%5$d行はセルが横幅より少ないので、足りないセルに直前の値を入れました"
    "（最初は%6$d行目の%7$s列、%8$d番目のセル）。"_cp932;
inline constexpr auto kCellCountTodo = "どの行にも横幅と同じ%3$d個のセルを書いてください。\n"_cp932;
inline constexpr auto kLongRows =
    "%1$sのデータ行のうち%5$d行はセルが横幅より多いので、余ったセルを読み飛ばしました"
    "（最初は%6$d行目の%7$s列、%8$d番目のセルの「%9$s」）。"_cp932;
inline constexpr auto kOutOfRange =
    "%1$sの%5$d個のセルは値が0～255の範囲にないので、256で割った余りを使いました"
    "（最初は%6$d行目の%7$s列、%8$d番目のセルの「%9$s」）。"_cp932;
inline constexpr auto kOutOfRangeTodo = "0～255に収めてから保存してください。\n"_cp932;
inline constexpr auto kDigitsCut =
    "%1$sの%5$d個のセルは数字の後ろに小数点などの文字があるので、その文字から後ろを切り捨て、前までの整数を"
    "使いました（最初は%6$d行目の%7$s列、%8$d番目のセルの「%9$s」）。"_cp932;
inline constexpr auto kDigitsCutTodo = "小数は四捨五入し、整数で保存してください。\n"_cp932;
inline constexpr auto kNoNumber =
    "%1$sの%5$d個のセルは数として読めないので、直前の値（行の最初のセルなら0）を使いました"
    "（最初は%6$d行目の%7$s列、%8$d番目のセルの「%9$s」）。"_cp932;
inline constexpr auto kNoNumberTodo =
    "空のセルをなくし、引用符や文字を付けずに半角数字だけで保存してください。\n"_cp932;
// In place of kNoNumberTodo where the first such cell holds full-width
// digits (an input method left in full-width mode).
inline constexpr auto kFullWidthDigitsTodo =
    "全角の数字は数として読めません。半角数字だけで保存してください。\n"_cp932;

// What to do about short rows whose first missing cell is the first past a
// spreadsheet's column limit: the row was most likely cut there.
inline constexpr auto kCutAt16384Columns =
    "表計算ソフトの列の上限（16384列）で行が切れたのかもしれません。横幅が16384を超える画像は、"
    "表計算ソフトでは編集できません。\n"_cp932;
inline constexpr auto kCutAt1024Columns =
    "表計算ソフトの列の上限（1024列）で行が切れたのかもしれません。もっと多くの列を扱えるバージョンや"
    "ソフトで編集してください。\n"_cp932;
inline constexpr auto kCutAt256Columns =
    "表計算ソフトの列の上限（256列）で行が切れたのかもしれません。もっと多くの列を扱えるバージョンや"
    "ソフトで編集してください。\n"_cp932;

// The line before the first row notice: it leaves the line of the row
// numbers, which ends in "\r".
inline constexpr char kAfterRowNumbers[] = "\n";

// What notice 12 names: the byte that split a line, as UTF-8 file text
// (console::FileText) for the notice to take. Each separator but LF, which
// ends every line.
struct SeparatorName {
    unsigned char byte;
    const char* utf8;
};
inline constexpr SeparatorName kSeparatorNames[] = {
    {' ', "空白"}, {'\t', "タブ"}, {'\r', "改行文字CR"}, {0x0B, "垂直タブVT"}, {0x0C, "改ページFF"},
};
// Notice 11, as UTF-8 file text: about how many GB (10^9 bytes), with one
// decimal between these two.
inline constexpr char kAboutGigabytesBefore[] = "（約";
inline constexpr char kAboutGigabytesAfter[] = " GB）";

}  // namespace join_text

// Exit statuses of quiltjoin. Scripts test these numbers: append, never renumber.
enum JoinStatus : int {
    kJoinOk = 0,
    kJoinUsage = 2,
    kJoinOpenBlue = 3,
    kJoinOpenGreen = 4,
    kJoinOpenRed = 5,
    kJoinCreateOutput = 6,   // also: the output is one of the plane files
    kJoinSizeUnreadable = 7,
    kJoinWriteFailed = 8,
    kJoinReadFailed = 9,     // a plane file could not be read (an I/O error)
    kJoinOutOfMemory = 10,
    // QUILT_KERNELS names a set of kernels that this build has not, or that
    // the processor cannot run. The same number in both programs, apart
    // from the run's own failures (sysexits.h: EX_CONFIG).
    kJoinKernelsRefused = 78,
};

// The endings that print the banner: the usage path and an output bitmap
// that cannot be created (or is one of the plane files). Every other ending,
// a completed run included, is without it.
inline constexpr int kJoinStatusesWithBanner[] = {kJoinUsage, kJoinCreateOutput};

// The notices of the repairs, one row per kind in the order of Repair (a
// row's place is checked against its kind): when it is told, what was
// found and done, and what to do.
enum class Told { BeforeRows, AfterRows };
struct RepairNotice {
    Repair kind;
    Told when;
    TextForms text;
    TextForms todo;
};
inline constexpr RepairNotice kRepairNotices[] = {
    {Repair::SizeWrapped, Told::BeforeRows, join_text::kSizeWrapped.forms(), join_text::kSizeWrappedTodo.forms()},
    {Repair::SizeHasMore, Told::BeforeRows, join_text::kSizeHasMore.forms(), join_text::kSizeMissingTodo.forms()},
    {Repair::SizeDiffers, Told::BeforeRows, join_text::kSizeDiffers.forms(), join_text::kSizeDiffersTodo.forms()},
    {Repair::NoSizeLine, Told::BeforeRows, join_text::kNoSizeLine.forms(), join_text::kSizeMissingTodo.forms()},
    {Repair::BlankInLine, Told::AfterRows, join_text::kBlankInLine.forms(), join_text::kBlankInLineTodo.forms()},
    {Repair::NoDataLines, Told::AfterRows, join_text::kNoDataLines.forms(), join_text::kRowCountTodo.forms()},
    {Repair::FewerRows, Told::AfterRows, join_text::kFewerRows.forms(), join_text::kRowCountTodo.forms()},
    {Repair::MoreRows, Told::AfterRows, join_text::kMoreRows.forms(), join_text::kRowCountTodo.forms()},
    {Repair::MoreRowsMayFollow, Told::AfterRows, join_text::kMoreRowsMayFollow.forms(),
     join_text::kMoreRowsMayFollowTodo.forms()},
    {Repair::ShortRow, Told::AfterRows, join_text::kShortRows.forms(), join_text::kCellCountTodo.forms()},
    {Repair::LongRow, Told::AfterRows, join_text::kLongRows.forms(), join_text::kCellCountTodo.forms()},
    {Repair::OutOfRange, Told::AfterRows, join_text::kOutOfRange.forms(), join_text::kOutOfRangeTodo.forms()},
    {Repair::DigitsCut, Told::AfterRows, join_text::kDigitsCut.forms(), join_text::kDigitsCutTodo.forms()},
    {Repair::NoNumber, Told::AfterRows, join_text::kNoNumber.forms(), join_text::kNoNumberTodo.forms()},
};
constexpr bool rows_in_kind_order() {
    for (std::size_t i = 0; i < std::size(kRepairNotices); ++i) {
        if (static_cast<std::size_t>(kRepairNotices[i].kind) != i + 1) return false;
    }
    return std::size(kRepairNotices) == kRepairKinds;
}
static_assert(rows_in_kind_order(), "one notice per kind of repair, in the order of Repair");

// Short rows cut at a spreadsheet's column limit: the first missing cell,
// and what to say in place of the row's own advice.
struct ColumnLimit {
    std::uint32_t first_cell_past;
    TextForms todo;
};
inline constexpr ColumnLimit kColumnLimits[] = {
    {16385, join_text::kCutAt16384Columns.forms()},
    {1025, join_text::kCutAt1024Columns.forms()},
    {257, join_text::kCutAt256Columns.forms()},
};
