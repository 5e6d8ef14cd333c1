/*
 * Converts between tick counts and calendar or duration parts using integer arithmetic. A
 * date-time value packs a kind into its top two bits above ticks counted from 0001-01-01. Date
 * conversions go through parts_ticks, which validates before computing, and then with_kind, which
 * packs the result. Durations use signed ticks without a kind. The functions that return bool
 * write their output only on success.
 */
#include "calendar.h"

namespace zelmio {
namespace {

// Four centuries are one day short of 400 years, and four plain years one day short of 1461. Those
// extra days are why quotients below can reach 4.
constexpr int64_t kDaysPer400Years = 146097;
constexpr int64_t kDaysPer100Years = 36524;
constexpr int64_t kDaysPer4Years = 1461;
constexpr int64_t kDaysPerYear = 365;

// Days before each month; the 13th entry is the year's length.
constexpr int32_t kDaysToMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// Ticks of the parts, date checked; false for an invalid date or a time past the last tick.
bool parts_ticks(const DateParts& parts, int64_t* ticks) {
    // The month must be checked before it indexes the table; month 12 reads the 13th entry.
    if (parts.year < 1 || parts.year > 9999 || parts.month < 1 || parts.month > 12) return false;
    const int32_t* row = kDaysToMonth[is_leap_year(parts.year) ? 1 : 0];
    if (parts.day < 1 || parts.day > row[parts.month] - row[parts.month - 1]) return false;
    // Datetime objects never hold other times of day; refusing them keeps the
    // arithmetic below inside 64 bits for any input.
    if (parts.hour < 0 || parts.hour > 23 || parts.minute < 0 || parts.minute > 59 ||
        parts.second < 0 || parts.second > 60 || parts.microsecond < 0 ||
        parts.microsecond > 999999)
        return false;
    int64_t y = parts.year - 1;
    // Whole days since 0001-01-01. For 2000-03-01, y is 1999: 729635 + 499 - 19 + 4 + 60 + 1 - 1 =
    // 730179.
    int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + row[parts.month - 1] + parts.day - 1;
    int64_t second = parts.second == 60 ? 59 : parts.second;  // a leap second reads as :59
    int64_t total =
        ((((days * 24 + parts.hour) * 60 + parts.minute) * 60 + second) * 1000000 +
         parts.microsecond) * kTicksPerMicrosecond;
    if (total < 0 || total > kMaxDateTimeTicks) return false;
    *ticks = total;
    return true;
}

// Ticks must be non-negative and stay below the kind bits, or the OR would mix the two. Bits of
// kind beyond the lowest two are dropped.
uint64_t with_kind(int64_t ticks, int32_t kind) {
    return static_cast<uint64_t>(ticks) | (static_cast<uint64_t>(kind & 3) << kDateTimeKindShift);
}

}  // namespace

bool is_leap_year(int32_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

void ticks_to_date_parts(uint64_t value, DateParts* parts) {
    parts->kind = static_cast<int32_t>(value >> kDateTimeKindShift);
    int64_t ticks = static_cast<int64_t>(value & kDateTimeTicksMask);
    int64_t d = ticks / kTicksPerDay;
    int64_t c400 = d / kDaysPer400Years;
    d -= c400 * kDaysPer400Years;
    int64_t c100 = d / kDaysPer100Years;
    // The last day of a 400-year cycle, day 146096, divides to exactly 4 and must stay in the
    // fourth century.
    if (c100 == 4) c100 = 3;
    d -= c100 * kDaysPer100Years;
    int64_t c4 = d / kDaysPer4Years;
    d -= c4 * kDaysPer4Years;
    int64_t c1 = d / kDaysPerYear;
    // Likewise 31 December of a leap year is day 1460 of its four-year block, and 1460 / 365 is 4.
    // Without the cap it would fall into the next year.
    if (c1 == 4) c1 = 3;
    d -= c1 * kDaysPerYear;  // day of the year, from 0
    parts->year = static_cast<int32_t>(((c400 * 4 + c100) * 25 + c4) * 4 + c1 + 1);
    // The fourth year of a block is leap unless it closes a century (c4 is 24), where the fourth
    // century is the exception: 1900 has c100 of 2 and is not leap, 2000 has 3 and is.
    bool leap = c1 == 3 && (c4 != 24 || c100 == 3);
    const int32_t* row = kDaysToMonth[leap ? 1 : 0];
    // No month exceeds 31 days, so d / 32 cannot overshoot and the loop need only step forward.
    // Day 31 starts at month 1 and moves to 2, giving 1 February.
    int32_t m = static_cast<int32_t>(d / 32) + 1;
    while (m < 12 && d >= row[m]) ++m;
    parts->month = m;
    parts->day = static_cast<int32_t>(d - row[m - 1] + 1);
    parts->hour = static_cast<int32_t>((ticks / kTicksPerHour) % 24);
    parts->minute = static_cast<int32_t>((ticks / kTicksPerMinute) % 60);
    parts->second = static_cast<int32_t>((ticks / kTicksPerSecond) % 60);
    // Ticks finer than a microsecond are dropped.
    parts->microsecond = static_cast<int32_t>((ticks / kTicksPerMicrosecond) % 1000000);
}

bool date_parts_to_ticks(const DateParts& parts, uint64_t* value) {
    int64_t ticks;
    if (!parts_ticks(parts, &ticks)) return false;
    *value = with_kind(ticks, parts.kind);
    return true;
}

// Subtracts the offset but keeps the kind from parts. A result outside the calendar is refused:
// 0001-01-01 01:00 at offset +2 hours would fall before tick 0.
bool date_parts_to_utc_ticks(const DateParts& parts, int64_t offset_ticks, uint64_t* value) {
    int64_t ticks;
    if (!parts_ticks(parts, &ticks)) return false;
    // Offsets come from a TimeSpan (at most 2^63 - 8 in magnitude): no overflow below.
    if (offset_ticks > 0 ? ticks < offset_ticks : ticks > kMaxDateTimeTicks + offset_ticks)
        return false;
    *value = with_kind(ticks - offset_ticks, parts.kind);
    return true;
}

void time_parts_to_utc_ticks(const DateParts& parts, int64_t offset_ticks, uint64_t* value) {
    int64_t t = ((static_cast<int64_t>(parts.hour) * 60 + parts.minute) * 60 +
                 (parts.second == 60 ? 59 : parts.second)) * kTicksPerSecond +
                static_cast<int64_t>(parts.microsecond) * kTicksPerMicrosecond;
    // The time wraps within one day and the date is ignored. The remainder keeps the offset's
    // sign, so a day is added before the last modulo: 01:00 at +2 hours gives 23:00. Unlike the
    // date functions, this one does not validate its parts.
    int64_t r = offset_ticks % kTicksPerDay;
    int64_t u = (t - r + kTicksPerDay) % kTicksPerDay;
    *value = with_kind(u, parts.kind);
}

// Division truncates toward zero, so a negative duration gives parts that are zero or negative:
// -1.5 seconds becomes 0 days, -1 second, -500000 microseconds.
void ticks_to_timespan_parts(int64_t ticks, TimeSpanParts* parts) {
    parts->days = static_cast<int32_t>(ticks / kTicksPerDay);
    parts->seconds = static_cast<int32_t>((ticks / kTicksPerSecond) % 86400);
    parts->microseconds = static_cast<int32_t>((ticks / kTicksPerMicrosecond) % 1000000);
}

bool timespan_parts_to_ticks(const TimeSpanParts& parts, int64_t* ticks) {
    int64_t days = parts.days;
    int64_t seconds = parts.seconds;
    int64_t microseconds = parts.microseconds;
    // Negative days may come with positive seconds and microseconds. One day is moved over so the
    // signs agree, as the limit test needs: -1 day, 86399 s, 500000 us becomes 0 days, 0 s,
    // -500000 us.
    if (days < 0) {
        days += 1;
        int64_t t = (seconds - 86400) * 1000000 + microseconds;
        seconds = t / 1000000;
        microseconds = t % 1000000;
    }
    int64_t s = days * 86400 + seconds;
    // The range is tested on seconds first and on microseconds only at the exact limit, before the
    // multiplication that could otherwise overflow.
    if (s > kTimeSpanSecondLimit || s < -kTimeSpanSecondLimit) return false;
    if ((s == kTimeSpanSecondLimit && microseconds > kTimeSpanMicrosecondLimit) ||
        (s == -kTimeSpanSecondLimit && microseconds < -kTimeSpanMicrosecondLimit))
        return false;
    *ticks = (s * 1000000 + microseconds) * kTicksPerMicrosecond;
    return true;
}

}  // namespace zelmio
