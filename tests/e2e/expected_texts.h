// expected_texts.h - console texts the tests expect, written here in UTF-8
// from what the programs are meant to print (not taken from the programs'
// own sources, so a wrong text in a program shows). e2e::cp932() turns them
// into the bytes on the wire.
#pragma once

namespace e2e::expected {

inline constexpr char kEndingPrompt[] = "終了します。エンターキーを押してください。\n";

inline constexpr char kJoinPrompts[] =
    "青のcsvファイル名は？緑のcsvファイル名は？赤のcsvファイル名は？作成するbmpファイル名は？";
inline constexpr char kPartPrompts[] =
    "変換元のbmpファイル名は？青のcsvファイル名は？緑のcsvファイル名は？赤のcsvファイル名は？";

// The usage path's text, from the first usage line to the last line before
// the banner.
inline constexpr char kJoinUsage[] =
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
    "出力ファイルが既に存在するときは上書きされます。\n";
// The program's own usage lines name it huetwist, as they always have.
inline constexpr char kPartUsage[] =
    "オペランドの数が正しくありません。以下の使用方法を参照してください。\n"
    "使用方法：huetwist [24bit-bmpファイル名] [青csvファイル名] [緑csvファイル名] [赤csvファイル名]\n"
    "このプログラムは24ビットbmpファイルの内容を青、緑、赤のcsvファイルに出力するものです。\n"
    "入力ファイルは24ビットbmpファイル（フルカラー）でなければなりません。\n"
    "出力ファイルの構造は以下の通りです。\n"
    "　１行目：横幅、縦幅\n"
    "　２行目以降：ビットマップ各行の輝度（0～0FFH）\n"
    "　　　　　なお、行は、画像の最も下からになります。\n";

}  // namespace e2e::expected
