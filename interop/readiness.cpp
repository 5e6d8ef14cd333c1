/*
 * Works out once whether a binding is usable, then answers from the stored result, either by
 * raising or by passing the message to a binding that asks.
 */
#include "readiness.h"

#include "raising.h"

namespace zelmio {

ReadinessRecord::ReadinessRecord(const BindOutcome& own, const ReadyQuery* referenced,
                                 size_t count) {
    if (own.failed) {
        failed = 1;
        message = own.error_text;
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        // The first referenced type that fails ends the loop, so if the second of three fails, its
        // text becomes the message and the third is not asked.
        std::string text;
        if (referenced[i](&text)) {
            fail_referenced(std::move(text));
            return;
        }
    }
}

bool raise_if_not_ready(const ReadinessRecord& record) {
    if (!record.failed) return false;
    PyErr_SetString(PyExc_TypeError, record.message.c_str());
    // The TypeError just set is pending here, so it becomes the cause of this one.
    if (record.referenced_failed)
        raise_chained(PyExc_TypeError, "one or more refereced type is not initialized");
    return true;
}

bool answer_ready_query(const ReadinessRecord& record, std::string* message) {
    if (!record.failed) return false;
    if (message) *message = record.message;
    return true;
}

bool answer_ready_query(const BindOutcome& outcome, std::string* message) {
    if (!outcome.failed) return false;
    if (message) *message = outcome.error_text;
    return true;
}

}  // namespace zelmio
