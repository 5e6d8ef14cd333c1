// UTF-16 <-> UTF-8 at the operating-system boundary.
#pragma once

#include <string>

namespace zelmio {

// Strict: a lone surrogate throws std::runtime_error("bad conversion").
std::string to_utf8(const std::u16string& text);

// For file-system names: bytes that are not UTF-8 map to lone surrogates
// U+DC80..U+DCFF and back, so any name survives a round trip.
std::u16string from_os_bytes(const std::string& bytes);
std::string to_os_bytes(const std::u16string& text);

// For trace output only: never fails; a lone surrogate becomes U+FFFD.
std::string to_utf8_lossy(const std::u16string& text);

std::u16string utf16_from_ascii(const char* text);

}  // namespace zelmio
