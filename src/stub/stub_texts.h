// The program's own words, in Japanese and in English. The texts are
// resources of both languages (resources/stub.rc); the program picks one
// language at start-up and loads everything in it.
#pragma once

#include <windows.h>

#include "base/wide_string.h"

struct StubApp;

// The language of every window and message: the one `build` fixed
// (SetupLanguage), or, left to Windows, Japanese for a Japanese user
// interface and English for any other.
LANGID ChooseLanguage(uint8_t asked);

// The resource `id` of `type` in the program's language (null when missing).
const void* LanguageResource(const StubApp& app, const wchar_t* type, int id);

// Text `id` (an IDS_ value) with its inserts filled from `values` (strings
// unless the text says otherwise; null: none).
void FormatText(const StubApp& app, int id, const DWORD_PTR* values, WideString& out);

// Text `id` in a message box owned by `owner` and captioned with the setup's
// title; MessageBoxW's answer. Nothing is shown in silent mode (0).
int Say(const StubApp& app, HWND owner, int id, UINT style, const DWORD_PTR* values = nullptr);
