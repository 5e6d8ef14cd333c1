/*
 * Writes trace lines of the runtime host to stdout once init_host_trace has found a positive
 * number in COREHOST_TRACE. The switch starts off and is not turned off again, so only lines
 * written before that call are dropped. Each argument carries its own kind, and a format mark is
 * replaced only when the two agree.
 */
#include "host_trace.h"

#include <climits>
#include <cstdio>

#include "platform.h"
#include "text_conversion.h"

namespace zelmio {
namespace {
bool trace_on = false;
}

bool host_trace_enabled() { return trace_on; }

int32_t parse_leading_int(const std::u16string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // Capping at 2147483648 prevents overflow on long input and still leaves room for the
        // lowest int32: -9999999999 ends as -2147483648 and 9999999999 as 2147483647.
        if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

void init_host_trace() {
    std::u16string value;
    if (trace_on || !platform::read_env_var("COREHOST_TRACE", value)) return;
    if (parse_leading_int(value) > 0) {
        trace_on = true;
        write_host_trace("CLR host tracing enabled");
    }
}

void write_host_trace(const char* format, std::initializer_list<TraceArg> args) {
    if (!trace_on) return;
    std::string line;
    auto next = args.begin();
    for (const char* p = format; *p; ++p) {
        // With no argument left, a percent sign is copied as plain text.
        if (*p != '%' || next == args.end()) {
            line += *p;
            continue;
        }
        if (p[1] == 's' && next->kind == TraceArg::Wide) {
            line += to_utf8_lossy(*next->wide);
            ++p;
        } else if (p[1] == 'h' && p[2] == 's' && next->kind == TraceArg::Narrow) {
            line += next->narrow ? next->narrow : "";
            p += 2;
        } else if (p[1] == 'd' && next->kind == TraceArg::Int) {
            line += std::to_string(next->number);
            ++p;
        } else {
            // A mark that does not fit is copied as it stands, and the argument waits for the next
            // mark.
            line += *p;
            continue;
        }
        ++next;
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace zelmio
