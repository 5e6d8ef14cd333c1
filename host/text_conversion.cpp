/*
 * Converts between UTF-16 and UTF-8, with three policies for surrogates that have no partner. The
 * three outgoing functions share encode and differ in the mode they pass. from_os_bytes runs the
 * other way: utf8_sequence judges the bytes at a position, and whatever it refuses is stored as a
 * lone surrogate that the Escape mode turns back into the same byte.
 */
#include "text_conversion.h"

#include <stdexcept>

namespace zelmio {
namespace {

enum class LoneSurrogate { Throw, Escape, Replace };

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A high surrogate followed by a low one is consumed as a pair; any other surrogate is lone and
// handled by mode.
std::string encode(const std::u16string& text, LoneSurrogate mode) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() &&
            text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Escape undoes from_os_bytes: U+DC80 becomes byte 0x80. Lone surrogates outside
            // DC80..DCFF stand for no byte and throw in this mode too.
            if (mode == LoneSurrogate::Escape && unit >= 0xDC80 && unit <= 0xDCFF) {
                out += static_cast<char>(unit - 0xDC00);
            } else if (mode == LoneSurrogate::Replace) {
                append_utf8(out, 0xFFFD);
            } else {
                throw std::runtime_error("bad conversion");
            }
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

// Length of the well-formed UTF-8 sequence at s[i], or 0.
size_t utf8_sequence(const std::string& s, size_t i, char32_t& cp) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    size_t len;
    char32_t min;
    if (b0 < 0x80) { cp = b0; return 1; }
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else return 0;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // The minimum refuses overlong forms: C0 80 decodes to 0, below 0x80. Encoded surrogates are
    // refused as well, so ED B2 80 becomes three escaped bytes and cannot be confused with the
    // escape U+DC80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string to_utf8(const std::u16string& text) { return encode(text, LoneSurrogate::Throw); }
std::string to_os_bytes(const std::u16string& text) { return encode(text, LoneSurrogate::Escape); }
std::string to_utf8_lossy(const std::u16string& text) { return encode(text, LoneSurrogate::Replace); }

std::u16string from_os_bytes(const std::string& bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp;
        size_t len = utf8_sequence(bytes, i, cp);
        if (len == 0) {
            // ASCII bytes are accepted by utf8_sequence, so a byte arriving here is at least 0x80
            // and lands in DC80..DCFF. One byte is skipped, so a valid sequence right after it is
            // still found.
            out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

std::u16string utf16_from_ascii(const char* text) {
    std::u16string out;
    // The unsigned cast prevents sign extension: byte 0xE9 becomes U+00E9, not U+FFE9. The text
    // must be non-null and zero-terminated.
    for (; *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

}  // namespace zelmio
