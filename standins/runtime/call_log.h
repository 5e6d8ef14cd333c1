// The call log of the stand-in runtime. Every entry describes its arguments
// as LogArg values; turning them into text happens in one place only
// (call_log.cpp), so secrets are masked there and nowhere else.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "boundary_records.h"

namespace zelmio {
namespace standin {

class LogArg {
public:
    enum class Kind { Handle, Integer, Boolean, Pointer, Out, Ref, Text, NoneText, Secret };

    static LogArg handle(uint64_t value) { return LogArg(Kind::Handle, static_cast<int64_t>(value)); }
    static LogArg integer(int64_t value) { return LogArg(Kind::Integer, value); }
    static LogArg boolean(bool value) { return LogArg(Kind::Boolean, value ? 1 : 0); }
    // A callback, table or buffer: only whether it is null is logged.
    static LogArg pointer(const void* value) { return LogArg(Kind::Pointer, value ? 1 : 0); }
    static LogArg out() { return LogArg(Kind::Out, 0); }
    static LogArg ref(const ObjectRef* value);
    static LogArg text(const std::string& utf8);
    static LogArg text(const StrView* view);
    // Never stores the value itself, so it cannot leak into the log.
    static LogArg secret(const StrView* view);
    static LogArg secret(bool is_none);

    Kind kind() const { return kind_; }
    int64_t number() const { return number_; }
    const std::string& utf8() const { return text_; }

private:
    LogArg(Kind kind, int64_t number) : kind_(kind), number_(number) {}
    Kind kind_;
    int64_t number_;
    std::string text_;  // Text only; for Ref: "ref" or "struct"
};

// The single place where an argument becomes log text.
std::string decode_arg(const LogArg& arg);

bool call_logging_enabled();
void set_call_logging(bool on);
// Appends "<Class short name>.<Method>(<args>)" when logging is on.
void log_call(const char* class_full_name, const char* method, std::initializer_list<LogArg> args);

}  // namespace standin
}  // namespace zelmio
