// Loading the program's words in the language it speaks. The resources are
// looked up with that language named, never by the thread's own, so that
// the choice made at start-up is the one every window and message follows.
#include "stub/stub_texts.h"

#include "stub/stub_app.h"

LANGID ChooseLanguage(uint8_t asked) {
    const LANGID japanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
    const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    if (asked == kLanguageJapanese) return japanese;
    if (asked == kLanguageEnglish) return english;
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? japanese : english;
}

const void* LanguageResource(const StubApp& app, const wchar_t* type, int id) {
    HRSRC found = FindResourceExW(appInstance, type, MAKEINTRESOURCEW(id), app.language);
    return found ? LockResource(LoadResource(appInstance, found)) : nullptr;
}

void FormatText(const StubApp& app, int id, const DWORD_PTR* values, WideString& out) {
    // A string table holds sixteen strings a block, each after its length.
    const WideChar* text = static_cast<const WideChar*>(LanguageResource(app, RT_STRING, id / 16 + 1));
    WideString format;
    if (text) {
        for (int skip = id % 16; skip > 0; --skip) text += *text + 1;
        format.Assign(text + 1, *text);
    }
    wchar_t* filled = nullptr;
    DWORD flags = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                  (values ? FORMAT_MESSAGE_ARGUMENT_ARRAY : FORMAT_MESSAGE_IGNORE_INSERTS);
    if (FormatMessageW(flags, Wide(format), 0, 0, reinterpret_cast<wchar_t*>(&filled), 0,
                       reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(values)))) {
        out.Assign(reinterpret_cast<const WideChar*>(filled));
    } else {
        out = format;
    }
    LocalFree(filled);
}

int Say(const StubApp& app, HWND owner, int id, UINT style, const DWORD_PTR* values) {
    if (app.silent) return 0;
    WideString text;
    FormatText(app, id, values, text);
    return MessageBoxW(owner, Wide(text), Wide(app.Title()), style);
}
