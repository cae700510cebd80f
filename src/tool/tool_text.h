// Text conversions at the tool's edges: arguments in, messages out.
#pragma once

#include <string>

#include "base/types.h"

std::string ToUtf8(const WideChar* text);
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);
