/*
 * Records calls as readable text lines in a process-wide log that can be read back through
 * exported C functions. Callers wrap each argument in a LogArg, which fixes how it will be shown;
 * log_call turns these into one line and appends it. The switch is an atomic flag checked without
 * the lock, while the entries are guarded by a mutex. Texts are converted to UTF-8 and escaped,
 * and secrets are reduced to a mark before they get here.
 */
#include "call_log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "standin_export.h"
#include "text_utf.h"

namespace zelmio {
namespace standin {
namespace {

struct CallLog {
    std::mutex lock;
    std::deque<std::string> entries;  // deque: c_str() of old entries stays valid on append
};

// Created on first use and never destroyed, so calls logged while the process shuts down still
// find a live log and mutex.
CallLog& call_log() {
    static CallLog& log = *new CallLog;
    return log;
}

// Logging is on unless the variable is exactly "0"; unset, empty or "false" all leave it on.
bool initial_logging() {
    const char* text = std::getenv("ZELMIO_STANDIN_CALL_LOG");
    return !(text && std::strcmp(text, "0") == 0);
}

// The environment is read once, on first use of the flag; later changes to the variable have no
// effect, only set_call_logging does.
std::atomic<bool>& logging_flag() {
    static std::atomic<bool>& flag = *new std::atomic<bool>(initial_logging());
    return flag;
}

// Keeps each entry on one line: a tab becomes \t, and a byte such as 0x01 becomes \x01. Bytes from
// 0x80 up pass unchanged, so UTF-8 text stays readable.
std::string quote(const std::string& utf8) {
    std::string out = "\"";
    // The byte must be unsigned, or those from 0x80 up could be negative and be escaped as control
    // characters.
    for (unsigned char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out += "\"";
    return out;
}

// width is the size in bytes of one code point and length counts code points, not bytes. Null data
// or a length of 0 gives an empty string.
std::string view_to_utf8(const StrView* view) {
    const int32_t n = view->length;
    if (!view->data || n <= 0) {
        return std::string();
    }
    switch (view->width) {
    case 1: {
        std::string out;
        const auto* p = static_cast<const uint8_t*>(view->data);
        for (int32_t i = 0; i < n; ++i) {
            // Each byte is a code point from 0 to 255, not UTF-8, so it has to be converted rather
            // than copied.
            append_utf8(out, p[i]);
        }
        return out;
    }
    case 2: {
        // Code points of width 2 hold no surrogate pairs, but lone surrogates
        // may appear; utf16_to_utf8 maps those to U+FFFD.
        const auto* p = static_cast<const char16_t*>(view->data);
        std::string out;
        for (int32_t i = 0; i < n; ++i) {
            out += utf16_to_utf8(p + i, 1);
        }
        return out;
    }
    case 4: {
        std::string out;
        const auto* p = static_cast<const uint32_t*>(view->data);
        for (int32_t i = 0; i < n; ++i) {
            uint32_t cp = p[i];
            // Values that are not valid characters are replaced: 0xD800 and 0x110000 both become
            // U+FFFD.
            append_utf8(out, (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ? 0xFFFD : cp);
        }
        return out;
    }
    default:
        return "<bad width>";
    }
}

}  // namespace

// Shown as "ref:42" or "struct:42" for handle 42; a null reference is stored as a null pointer and
// shown as "null".
LogArg LogArg::ref(const ObjectRef* value) {
    if (!value) {
        return LogArg(Kind::Pointer, 0);
    }
    LogArg arg(Kind::Ref, static_cast<int64_t>(value->handle));
    arg.text_ = value->kind == OBJECT_KIND_STRUCT ? "struct" : "ref";
    return arg;
}

LogArg LogArg::text(const std::string& utf8) {
    LogArg arg(Kind::Text, 0);
    arg.text_ = utf8;
    return arg;
}

// A null view or a negative length means None, while length 0 is a real empty text and is shown as
// a pair of quotes.
LogArg LogArg::text(const StrView* view) {
    if (!view || view->length < 0) {
        return LogArg(Kind::NoneText, 0);
    }
    LogArg arg(Kind::Text, 0);
    arg.text_ = view_to_utf8(view);
    return arg;
}

// Only the presence of a value is kept; the text itself is never copied into the argument, so it
// cannot reach the log.
LogArg LogArg::secret(const StrView* view) {
    return secret(!view || view->length < 0);
}

LogArg LogArg::secret(bool is_none) {
    return LogArg(is_none ? Kind::NoneText : Kind::Secret, 0);
}

std::string decode_arg(const LogArg& arg) {
    switch (arg.kind()) {
    case LogArg::Kind::Handle:
        // Handles are shown unsigned, so a stored -1 reads 18446744073709551615, while an Integer
        // of -1 reads -1.
        return std::to_string(static_cast<uint64_t>(arg.number()));
    case LogArg::Kind::Integer:
        return std::to_string(arg.number());
    case LogArg::Kind::Boolean:
        return arg.number() ? "true" : "false";
    case LogArg::Kind::Pointer:
        return arg.number() ? "ptr" : "null";
    case LogArg::Kind::Out:
        return "out";
    case LogArg::Kind::Ref:
        return arg.utf8() + ":" + std::to_string(static_cast<uint64_t>(arg.number()));
    case LogArg::Kind::Text:
        return quote(arg.utf8());
    case LogArg::Kind::NoneText:
        return "None";
    case LogArg::Kind::Secret:
        return "***";
    }
    return "?";
}

bool call_logging_enabled() {
    return logging_flag().load();
}

void set_call_logging(bool on) {
    logging_flag().store(on);
}

// Class "a.b.Page", method "Load", a reference with handle 5 and the text hi give Page.Load(ref:5,
// "hi"). A class name without a dot is used whole.
void log_call(const char* class_full_name, const char* method, std::initializer_list<LogArg> args) {
    if (!call_logging_enabled()) {
        return;
    }
    const char* dot = std::strrchr(class_full_name, '.');
    std::string line = dot ? dot + 1 : class_full_name;
    line += '.';
    line += method;
    line += '(';
    bool first = true;
    for (const LogArg& arg : args) {
        if (!first) {
            line += ", ";
        }
        first = false;
        line += decode_arg(arg);
    }
    line += ')';
    // The line is complete before the lock is taken, so the mutex is held only for the append.
    CallLog& log = call_log();
    std::lock_guard<std::mutex> guard(log.lock);
    log.entries.push_back(std::move(line));
}

}  // namespace standin
}  // namespace zelmio

using namespace zelmio::standin;

STANDIN_EXPORT void standin_set_call_logging(int32_t on) {
    set_call_logging(on != 0);
}

STANDIN_EXPORT int32_t standin_call_logging() {
    return call_logging_enabled() ? 1 : 0;
}

STANDIN_EXPORT int64_t standin_call_log_size() {
    CallLog& log = call_log();
    std::lock_guard<std::mutex> guard(log.lock);
    return static_cast<int64_t>(log.entries.size());
}

// Returns null for an index out of range. The pointer belongs to the log and outlives the lock
// because appending does not move old entries; it is valid until standin_call_log_clear.
STANDIN_EXPORT const char* standin_call_log_entry(int64_t index) {
    CallLog& log = call_log();
    std::lock_guard<std::mutex> guard(log.lock);
    if (index < 0 || static_cast<uint64_t>(index) >= log.entries.size()) {
        return nullptr;
    }
    return log.entries[static_cast<size_t>(index)].c_str();
}

// Ends the life of every pointer handed out by standin_call_log_entry and restarts indexes at 0;
// the logging switch keeps its state.
STANDIN_EXPORT void standin_call_log_clear() {
    CallLog& log = call_log();
    std::lock_guard<std::mutex> guard(log.lock);
    log.entries.clear();
}
