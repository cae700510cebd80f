// The program's own words. Its user interface is Japanese; the dialog's
// texts are in the resource file.
#pragma once

#include "base/types.h"

// Each text aligned as its characters are: the ABI's 16 bytes for arrays of
// 16 bytes or more would pad every one of them in a program that must stay
// small.
alignas(2) const WideChar kTextCorruptBefore[] = u"ファイル ";
alignas(2) const WideChar kTextCorruptAfter[] = u" が壊れています。";
alignas(2) const WideChar kTextFolderClash[] = u" を解凍できません。同名のフォルダが存在します。";
alignas(2) const WideChar kTextFileClash[] = u" のフォルダを作成できません。同名のファイルが存在します。";
alignas(2) const WideChar kTextThroughLink[] = u" を解凍できません。パスの途中にリンクがあります。";
alignas(2) const WideChar kTextReservedName[] = u" を解凍できません。Windows では使用できない名前です。";
alignas(2) const WideChar kTextUnsupportedAfter[] = u" は対応していない圧縮形式です: ";
// FormatMessageW formats: %1 the folder, then the system's reason, or the
// sizes needed and free in bytes.
alignas(2) const WideChar kTextNoFolder[] = u"フォルダを作成できません\n%1\n%2";
alignas(2) const WideChar kTextNoSpace[] = u"空き容量が足りません\n%1\n必要 %2!I64u! バイト、空き %3!I64u! バイト";
alignas(2) const WideChar kTextUnknownHeader[] = u"Unknown header";
alignas(2) const WideChar kTextBrowseTitle[] = u"解凍先フォルダの指定";
alignas(2) const WideChar kTextUsage[] = u"[/S] [/D=フォルダ]\n/S\t確認なしで解凍\n/D=\t解凍先 (最後に指定)";
