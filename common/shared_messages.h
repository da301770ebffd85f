// shared_messages.h - console texts that both programs print word for word.
// Each program's own texts are in its messages.h. Texts are written here in
// UTF-8 and reach the console as code page 932 bytes (cp932_text.h); every
// "\n" goes out as CR LF (console_io.h).
#pragma once
#include "cp932_text.h"

namespace shared_text {

inline constexpr auto kWrongArgumentCount =
    "オペランドの数が正しくありません。以下の使用方法を参照してください。\n"_cp932;
inline constexpr auto kEndingPrompt = "終了します。エンターキーを押してください。\n"_cp932;

inline constexpr auto kBluePlanePrompt = "青のcsvファイル名は？"_cp932;
inline constexpr auto kGreenPlanePrompt = "緑のcsvファイル名は？"_cp932;
inline constexpr auto kRedPlanePrompt = "赤のcsvファイル名は？"_cp932;

inline constexpr auto kBluePlaneEcho = "青csvファイル名は[%s]\n"_cp932;
inline constexpr auto kGreenPlaneEcho = "緑csvファイル名は[%s]\n"_cp932;
inline constexpr auto kRedPlaneEcho = "赤csvファイル名は[%s]\n"_cp932;

inline constexpr auto kOpenFailed = "%sのオープンに失敗しました\n"_cp932;
// A read of an input file failed: an I/O error, not the end of the file.
inline constexpr auto kReadFailed = "\n%sの読み込みに失敗しました。\n"_cp932;
inline constexpr auto kRowLengthLine = "yokoall(横幅*3+α)=%d   redund(α)=%d\n"_cp932;
// A run that runs out of memory (it takes what it needs before its first output).
inline constexpr auto kMemoryRanOut = "メモリが足りなくなりました。終了します。\n"_cp932;
// A file of the run that is standard output, where the console texts go.
inline constexpr auto kSameAsStandardOutput = "%sは標準出力と同じです。終了します。\n"_cp932;

// The environment variable QUILT_KERNELS names a set of kernels that this
// build does not have, or that the processor cannot run (kernels.h); the
// second %s lists the sets that would do.
inline constexpr auto kUnknownKernels =
    "環境変数QUILT_KERNELSの[%s]という名前のカーネルはありません（このビルドのカーネル：%s）。終了します。\n"_cp932;
inline constexpr auto kKernelsCannotRun =
    "環境変数QUILT_KERNELSのカーネル[%s]はこのプロセッサーでは動きません（動くカーネル：%s）。終了します。\n"_cp932;

}  // namespace shared_text
