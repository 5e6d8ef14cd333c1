// UTF-8 <-> UTF-16 conversion shared by the stand-in wrapper and runtime.
// Ill-formed input (lone surrogates, bad UTF-8) becomes U+FFFD rather than
// failing: the stand-ins must never reject text the real runtime would carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelmio {
namespace standin {

// Counts code units up to the terminating zero, so a surrogate pair counts as two. A null pointer
// gives 0, the same as an empty text.
inline size_t u16_length(const char16_t* text) {
    size_t n = 0;
    if (text) {
        while (text[n] != 0) {
            ++n;
        }
    }
    return n;
}

// Encodes cp as given, without checking it, so callers must replace surrogates first, as
// utf16_to_utf8 does. For example, 0x20AC takes the three-byte branch and gives E2 82 AC.
inline void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

inline std::string utf16_to_utf8(const char16_t* units, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t u = units[i];
        // The bound i + 1 < count has to come before units[i + 1] is read. A high surrogate in the
        // last position therefore drops to the next branch and becomes U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            uint32_t low = units[++i];
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The ++i above has already
            // consumed the low half, so the loop does not visit it again.
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

inline std::string utf16_to_utf8(const std::u16string& text) {
    return utf16_to_utf8(text.data(), text.size());
}

inline std::u16string utf8_to_utf16(const char* bytes, size_t count) {
    std::u16string out;
    // One unit per input byte is an upper bound, since even a four-byte sequence yields just two
    // units.
    out.reserve(count);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < count) {
        uint32_t c = s[i];
        uint32_t cp = 0xFFFD;
        size_t extra = 0;
        // Smallest code point that needs this sequence length. It exposes overlong forms: C0 80
        // decodes to 0, which is below 0x80.
        uint32_t min = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
            min = 0x10000;
        } else {
            extra = 0;
            cp = 0xFFFD;
        }
        ++i;
        bool ok = true;
        for (size_t k = 0; k < extra; ++k) {
            // The byte that breaks a sequence is not consumed, so it starts the next round: E2 41
            // gives U+FFFD and then "A". The lead byte is already behind i, so the loop still
            // advances.
            if (i >= count || (s[i] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[i] & 0x3F);
            ++i;
        }
        // A complete but invalid sequence collapses into a single U+FFFD: ED A0 80 decodes to the
        // surrogate 0xD800 and yields one replacement, not three.
        if (!ok || (extra && cp < min) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = 0xFFFD;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

inline std::u16string utf8_to_utf16(const std::string& text) {
    return utf8_to_utf16(text.data(), text.size());
}

}  // namespace standin
}  // namespace zelmio
