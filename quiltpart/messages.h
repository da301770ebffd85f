// messages.h - quiltpart's console texts and exit statuses.
#pragma once
#include "cp932_text.h"
#include "shared_messages.h"

namespace part_text {

inline constexpr auto kSourcePrompt = "変換元のbmpファイル名は？"_cp932;
inline constexpr auto kSourceEcho = "変換元bmpファイル名は[%s]\n"_cp932;

// The usage text has always named the program huetwist; scripts and users
// may match on it, so it stays.
inline constexpr auto kUsage =
    "使用方法：huetwist [24bit-bmpファイル名] [青csvファイル名] [緑csvファイル名] [赤csvファイル名]\n"
    "このプログラムは24ビットbmpファイルの内容を青、緑、赤のcsvファイルに出力するものです。\n"
    "入力ファイルは24ビットbmpファイル（フルカラー）でなければなりません。\n"
    "出力ファイルの構造は以下の通りです。\n"
    "　１行目：横幅、縦幅\n"
    "　２行目以降：ビットマップ各行の輝度（0～0FFH）\n"
    "　　　　　なお、行は、画像の最も下からになります。\n"_cp932;

inline constexpr auto kOpened = "%sをオープンしました。\n"_cp932;
inline constexpr auto kSourceOpenFailed = "%sをオープンできませんでした。終了します。\n"_cp932;
inline constexpr auto kSameAsOtherFile = "%sは他の入出力ファイルと同じです。\n"_cp932;
inline constexpr auto kNotBitmap = "このファイルはbmpファイルではありません。\n"_cp932;
inline constexpr auto kEightBit = "このファイルは8bitモードです。monoquiltを使ってください。\n"_cp932;
inline constexpr auto kNotTwentyFourBit = "24bitモードのbmpファイルではありません。\n"_cp932;
inline constexpr char kHeightPart[] = "tate0=%d    ";
inline constexpr char kWidthPart[] = "yoko0=%d\n";
inline constexpr auto kPixelsStart = "ピクセルの読み込み書き出しを行います。\n"_cp932;
inline constexpr auto kRowInProgress = "%6d行目の処理をしています。\r"_cp932;
inline constexpr auto kPixelDataEnded = "\n%sのピクセルデータが途中で終わっています。\n"_cp932;
inline constexpr auto kPlaneWriteFailed = "\n%sへの書き込みに失敗しました。\n"_cp932;
inline constexpr auto kCompleted = "処理が完了しました。　　　　　\n"_cp932;
// The whole new plane file could not take its name (Windows: another
// program holds the old file open); the old file stays.
inline constexpr auto kPlaneReplaceFailed = "\n%sを置き換えられませんでした。\n"_cp932;
// Another run has been replacing files in the plane file's folder for as
// long as a run waits (os::kLockWaitSeconds): as the planes are created,
// and as they are put in place after the rows.
inline constexpr auto kAnotherRunReplacing = "%sは別の実行が置き換え中です。\n"_cp932;
inline constexpr auto kAnotherRunReplacingAfterRows = "\n%sは別の実行が置き換え中です。\n"_cp932;
// The temporary copy of a top-down source read forward only (a pipe) could
// not be made in the temporary folder: the source itself may be fine.
inline constexpr auto kTemporaryCopyFailed = "一時フォルダー（%s）にbmpのコピーを作れませんでした。\n"_cp932;
inline constexpr auto kTemporaryCopyNoDescriptor =
    "同時に開けるファイルの数の上限に達したので、bmpのコピーを作れませんでした。\n"_cp932;
inline constexpr auto kTemporaryCopyNoMemory = "メモリが足りないので、bmpのコピーを作れませんでした。\n"_cp932;

// What the banner shows; it is stored one byte higher (console_frame.h).
inline constexpr char kBannerText[] = "quiltpart: 24bitBMP -> CSV";

// A header width or height that does not fit 16 bits, told before the plane
// files are written: the source's name, then the size taken.
inline constexpr auto kSizeWrapped =
    "%sのヘッダーの横幅か縦幅が0～65535の範囲にありません。65536で割った余りを取り、横幅=%d、縦幅=%dとします。"
    "横幅と縦幅が65535以下の画像にしてから変換してください。\n"_cp932;

}  // namespace part_text

// Exit statuses of quiltpart. Scripts test these numbers: append, never renumber.
enum PartStatus : int {
    kPartOk = 0,
    kPartUsage = 1,
    kPartOpenSource = 2,
    kPartCreateBlue = 3,     // also: the blue plane file is another file of the run
    kPartCreateGreen = 4,    // likewise for green
    kPartCreateRed = 5,      // likewise for red
    kPartNotBitmap = 6,
    kPartEightBit = 7,
    kPartNotTwentyFourBit = 8,
    kPartPixelDataEnded = 9,
    kPartWriteFailed = 10,
    kPartReadFailed = 11,    // the source could not be read (an I/O error), or copied to the temporary folder
    kPartOutOfMemory = 12,
    // QUILT_KERNELS names a set of kernels that this build has not, or that
    // the processor cannot run. The same number in both programs, apart
    // from the run's own failures (sysexits.h: EX_CONFIG).
    kPartKernelsRefused = 78,
};

// The endings that print the banner: a completed run, the usage path and a
// source that cannot be opened. Every other failure ends without it.
inline constexpr int kPartStatusesWithBanner[] = {kPartOk, kPartUsage, kPartOpenSource};
