// DateTime and TimeSpan arithmetic in the managed representation: 100-ns
// ticks since 0001-01-01 (proleptic Gregorian), the kind in bits 62 and 63.
// Pure integer arithmetic; no interpreter calls.
#pragma once

#include <cstdint>

namespace zelmio {

constexpr int64_t kTicksPerDay = 864000000000LL;
constexpr int64_t kTicksPerHour = 36000000000LL;
constexpr int64_t kTicksPerMinute = 600000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;
constexpr int64_t kTicksPerMicrosecond = 10LL;
constexpr int64_t kMaxDateTimeTicks = 3155378975999999999LL;  // 9999-12-31 23:59:59.9999999
constexpr int64_t kTimeSpanSecondLimit = 922337203685LL;
constexpr int64_t kTimeSpanMicrosecondLimit = 477580LL;
constexpr int kDateTimeKindShift = 62;
constexpr uint64_t kDateTimeTicksMask = (uint64_t(1) << kDateTimeKindShift) - 1;

enum DateTimeKind : int32_t { KIND_UNSPECIFIED = 0, KIND_UTC = 1, KIND_LOCAL = 2 };

struct DateParts {
    int32_t kind = KIND_UNSPECIFIED;
    int32_t year = 1;
    int32_t month = 1;
    int32_t day = 1;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t microsecond = 0;
};

struct TimeSpanParts {  // the fields of a Python timedelta
    int32_t days = 0;
    int32_t seconds = 0;
    int32_t microseconds = 0;
};

bool is_leap_year(int32_t year);

// Splits a DateTime value; no field is range-checked (a value beyond the last
// tick gives a year above 9999, which the datetime constructor refuses).
void ticks_to_date_parts(uint64_t value, DateParts* parts);
// False when a date field is out of range or the time is past the last tick.
bool date_parts_to_ticks(const DateParts& parts, uint64_t* value);
// The local time minus the offset; false unless it stays within the DateTime range.
bool date_parts_to_utc_ticks(const DateParts& parts, int64_t offset_ticks, uint64_t* value);
// A time of day on 0001-01-01 minus the offset, wrapped into one day. Always succeeds.
void time_parts_to_utc_ticks(const DateParts& parts, int64_t offset_ticks, uint64_t* value);

// Truncating split; for negative ticks every part is zero or negative.
void ticks_to_timespan_parts(int64_t ticks, TimeSpanParts* parts);
// The parts of a timedelta (days of any sign, seconds 0..86399, microseconds
// 0..999999); false outside the TimeSpan range.
bool timespan_parts_to_ticks(const TimeSpanParts& parts, int64_t* ticks);

}  // namespace zelmio
