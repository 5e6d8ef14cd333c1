// Optional trace of the runtime host, switched on by COREHOST_TRACE.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace zelmio {

// One format argument: "%s" takes a wide string, "%hs" a UTF-8 string, "%d" an int32.
struct TraceArg {
    enum Kind { Wide, Narrow, Int } kind;
    const std::u16string* wide = nullptr;
    const char* narrow = nullptr;
    int32_t number = 0;

    TraceArg(const std::u16string& text) : kind(Wide), wide(&text) {}
    TraceArg(const std::string& text) : kind(Narrow), narrow(text.c_str()) {}
    TraceArg(const char* text) : kind(Narrow), narrow(text) {}
    TraceArg(int32_t value) : kind(Int), number(value) {}
};

void init_host_trace();
bool host_trace_enabled();
void write_host_trace(const char* format, std::initializer_list<TraceArg> args = {});

// The runtime library's _wtoi: leading blanks and a sign, digits up to the first other character.
int32_t parse_leading_int(const std::u16string& text);

}  // namespace zelmio
