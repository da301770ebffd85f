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
};

// The endings that print the banner: the usage path and an output bitmap
// that cannot be created (or is one of the plane files). Every other ending,
// a completed run included, is without it.
inline constexpr int kJoinStatusesWithBanner[] = {kJoinUsage, kJoinCreateOutput};
