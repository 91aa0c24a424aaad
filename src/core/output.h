// The formatter behind cs_printf and cs_fprintf, for the checked library's
// forms of them, which check the arguments before formatting.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace tarn {

// Writes format to out, taking each directive's arguments from ap.
void formatTo(FILE* out, const char* format, va_list& ap);

}  // namespace tarn
