// messages.h - quiltjoin's console texts and exit statuses.
#pragma once
#include "cp932_text.h"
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
// A plane file that is the same pipe or FIFO as an earlier one.
inline constexpr auto kSamePipeTwice = "%sは前に指定したパイプと同じです。終了します。\n"_cp932;

// What the banner shows; it is stored one byte higher (console_frame.h).
inline constexpr char kBannerText[] = "quiltjoin: CSV -> 24bitBMP";

// What a run repaired in the plane files. The size notices come before the
// first row (a user sees what size was taken before the output grows), the
// others after the last row, each with the count and the first place.
// Arguments, in order: the plane file's name as given, then the numbers.
inline constexpr auto kSizeWrapped =
    "%sの１行目の横幅か縦幅が0～65535の範囲にありません。65536で割った余りを取り、横幅=%d、縦幅=%dとします。\n"_cp932;
inline constexpr auto kSizeLineIsData =
    "%sの１行目に数が３つ以上あります。サイズ行がなく、データ行が１行目にあるのかもしれません。"
    "初めの２つの数を横幅=%d、縦幅=%dとします。\n"_cp932;
// The blue or green file's name, then the red file's, its width and height.
inline constexpr auto kSizeLineDiffers =
    "%sの１行目は、%sのサイズ行（横幅=%d、縦幅=%d）と違います。サイズ行がないか、別の画像のファイルです。"
    "１行目はサイズ行として読み飛ばしました。\n"_cp932;
// Name, count, then the first data line (and the first cell).
inline constexpr auto kFewerRows =
    "\n%sはデータ行が縦幅より%d行少ないので、最後のデータ行を繰り返しました（データ%d行目から）。\n"_cp932;
inline constexpr auto kMoreRows =
    "\n%sはデータ行が縦幅より%d行多いので、余った行は読み捨てました（データ%d行目から）。\n"_cp932;
inline constexpr auto kShortRows =
    "\n%sのデータ行のうち%d行はセルが横幅より少ないので、足りないセルに直前の値を入れました"
    "（最初はデータ%d行目の%d番目のセル）。\n"_cp932;
inline constexpr auto kLongRows =
    "\n%sのデータ行のうち%d行はセルが横幅より多いので、余ったセルは読み捨てました"
    "（最初はデータ%d行目の%d番目のセル）。\n"_cp932;
inline constexpr auto kOutOfRange =
    "\n%sの%d個のセルは値が0～255の範囲にないので、256で割った余りを使いました"
    "（最初はデータ%d行目の%d番目のセル）。\n"_cp932;
inline constexpr auto kDigitsCut =
    "\n%sの%d個のセルは数字の後ろに別の文字（小数点など）があるので、その前までの整数を使いました"
    "（最初はデータ%d行目の%d番目のセル）。\n"_cp932;
inline constexpr auto kNoNumber =
    "\n%sの%d個のセルは数になっていないので、直前の値をそのまま使いました"
    "（最初はデータ%d行目の%d番目のセル）。\n"_cp932;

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
