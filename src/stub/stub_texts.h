// The program's own words. Its user interface is Japanese; the dialog's
// texts are in the resource file.
#pragma once

#include "base/types.h"

const WideChar kTextCorruptBefore[] = u"ファイル ";
const WideChar kTextCorruptAfter[] = u" が壊れています。";
const WideChar kTextFolderClash[] = u" を解凍できません。同名のフォルダが存在します。";
const WideChar kTextFileClash[] = u" のフォルダを作成できません。同名のファイルが存在します。";
const WideChar kTextThroughLink[] = u" を解凍できません。パスの途中にリンクがあります。";
const WideChar kTextReservedName[] = u" を解凍できません。Windows では使用できない名前です。";
const WideChar kTextUnsupportedAfter[] = u" は対応していない圧縮形式です: ";
const WideChar kTextNoFolder[] = u"フォルダを作成できません";
const WideChar kTextUnknownHeader[] = u"Unknown header";
const WideChar kTextBrowseTitle[] = u"解凍先フォルダの指定";
const WideChar kTextUsage[] = u"[/S] [/D=フォルダ]\n/S\t確認なしで解凍\n/D=\t解凍先 (最後に指定)";
