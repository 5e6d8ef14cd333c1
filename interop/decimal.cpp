/*
 * Takes 96-bit decimal magnitudes apart into digits and builds them from digit chunks, using three
 * 32-bit words and 64-bit intermediates. DecimalBuilder works directly in the caller's record:
 * each chunk shifts the magnitude by a power of ten and adds its value, while overflow_ remembers
 * a carry out of the top word until finish reports it. The flags word is written last, so the
 * record is complete only after finish returns true.
 */
#include "decimal.h"

#include <algorithm>

namespace zelmio {
namespace {

// 792281625142643375935439503: 100 times it plus 35 is 2^96 - 1.
constexpr uint32_t kBound27Hi = 0x28F5C28u;
constexpr uint32_t kBound27Mid = 0xF5C28F5Cu;
constexpr uint32_t kBound27Lo = 0x28F5C28Fu;
constexpr uint32_t kBound27LastChunk = 35;

// Half to even on the last digit of value.
uint32_t drop_last_digit(uint32_t value) {
    // For example 26 gives 3, while the ties 25 and 35 go to the even neighbours 2 and 4.
    uint32_t q = value / 10;
    uint32_t r = value % 10;
    if (r > 5 || (r == 5 && (q & 1))) ++q;
    return q;
}

}  // namespace

uint32_t power_of_ten(int32_t n) {
    uint32_t result = 1;
    uint32_t base = 10;
    while (n != 0) {
        if (n & 1) result *= base;
        n >>= 1;
        // Squaring stops with the last bit. For n = 9 the base ends at 10^8; one more square would
        // not fit 32 bits.
        if (n) base *= base;
    }
    return result;
}

DecimalDigits::DecimalDigits(DecimalRecord* record) : record_(record) {
    uint8_t reversed[32];
    int32_t n = 0;
    // Long division by ten from the high word down. A remainder below 10, shifted up by 32 bits,
    // joins the next word, so each quotient fits 32 bits. The last remainder is the lowest digit,
    // hence the reversal afterwards.
    while (record_->hi | record_->mid | record_->lo) {
        uint64_t rest = record_->hi;
        record_->hi = static_cast<uint32_t>(rest / 10);
        rest = ((rest % 10) << 32) | record_->mid;
        record_->mid = static_cast<uint32_t>(rest / 10);
        rest = ((rest % 10) << 32) | record_->lo;
        record_->lo = static_cast<uint32_t>(rest / 10);
        reversed[n++] = static_cast<uint8_t>(rest % 10);
    }
    // A zero magnitude still yields one digit, so count is at least 1.
    if (n == 0) reversed[n++] = 0;
    for (int32_t i = 0; i < n; ++i) digits_[i] = reversed[n - 1 - i];
    count_ = n;
    scale_ = static_cast<int32_t>((record_->flags >> kDecimalScaleShift) & 0xFF);
    negative_ = (record_->flags & kDecimalSignBit) ? 1 : 0;
}

DecimalBuilder::DecimalBuilder(DecimalRecord* record) : record_(record) {
    *record_ = DecimalRecord{0, 0, 0, 0};
}

void DecimalBuilder::start(int32_t sign, int64_t exponent, int32_t rounding_position) {
    sign_ = sign;
    exponent_ = exponent;
    rounding_position_ = rounding_position;
    digits_so_far_ = 0;
}

bool DecimalBuilder::is_zero() const { return (record_->hi | record_->mid | record_->lo) == 0; }

void DecimalBuilder::multiply_add(uint32_t multiplier, uint32_t addend) {
    // Works from the low word up, the upper half of each product being the carry into the next
    // word. A carry left after the high word means the value passed 96 bits.
    uint64_t carry = addend;
    for (uint32_t* word : {&record_->lo, &record_->mid, &record_->hi}) {
        uint64_t product = static_cast<uint64_t>(*word) * multiplier + carry;
        *word = static_cast<uint32_t>(product);
        carry = product >> 32;
    }
    if (carry) overflow_ = true;
}

int DecimalBuilder::compare_magnitude(uint32_t hi, uint32_t mid, uint32_t lo) const {
    if (record_->hi != hi) return record_->hi < hi ? -1 : 1;
    if (record_->mid != mid) return record_->mid < mid ? -1 : 1;
    if (record_->lo != lo) return record_->lo < lo ? -1 : 1;
    return 0;
}

void DecimalBuilder::round_off(uint32_t* value, uint32_t limit) {
    uint32_t q = drop_last_digit(*value);
    // With value 97 and limit 10 the quotient rounds up to 10, which no longer fits one digit: the
    // magnitude gains 1 and the digit becomes 0.
    if (q == limit) {
        multiply_add(1, 1);
        *value = 0;
    } else {
        *value = q;
    }
}

void DecimalBuilder::add_digits(uint32_t value, int32_t length) {
    uint32_t multiplier = length == 9 ? 1000000000u : power_of_ten(length);
    // This chunk ends with the digit to be rounded off. 1234 becomes 123 with multiplier 1000;
    // 9996 becomes 1000, and the extra ten carries into the magnitude through the addition.
    if (digits_so_far_ + length == rounding_position_) {
        if (length == 1) {
            // The dropped digit is alone in its chunk: the digit it rounds is
            // the last one of the magnitude, whose parity decides a tie.
            value = value > 5 || (value == 5 && (record_->lo & 1)) ? 1 : 0;
        } else {
            value = drop_last_digit(value);
        }
        multiplier /= 10;
        length -= 1;
    }
    digits_so_far_ += length;
    // Dropping a digit raises the exponent by one, so it needs a negative exponent. With the
    // magnitude equal to the bound, 35 still fits, while 36 is rounded to 4 and added with
    // multiplier 10.
    if (digits_so_far_ == kDecimalMaxDigits && exponent_ < 0) {
        // A two-digit chunk after 27 digits: past 2^96 - 1 it loses its last digit.
        int order = compare_magnitude(kBound27Hi, kBound27Mid, kBound27Lo);
        if (order > 0 || (order == 0 && value > kBound27LastChunk)) {
            exponent_ += 1;
            round_off(&value, 10);
            multiplier = 10;
        }
    }
    multiply_add(multiplier, value);
}

bool DecimalBuilder::finish() {
    if (overflow_) return false;
    // Every zero ends as plain 0 without sign or scale, and a large exponent on it cannot
    // overflow.
    if (is_zero()) {
        sign_ = 0;
        exponent_ = 0;
    }
    if (exponent_ > 0) {
        // Every step below multiplies a non-zero magnitude, so an overflow is final.
        for (int64_t left = exponent_ / 9; left > 0 && !overflow_; --left)
            multiply_add(1000000000u, 0);
        if (!overflow_) multiply_add(power_of_ten(static_cast<int32_t>(exponent_ % 9)), 0);
        if (overflow_) return false;
        exponent_ = 0;
    }
    // The scale is the negated exponent: -2 gives 2, stored as 0x20000. The mask does not enforce
    // the limit of 28; the caller must pass an exponent that respects it.
    uint32_t scale = static_cast<uint32_t>(-exponent_) & 0xFF;
    record_->flags = (static_cast<uint32_t>(sign_ & 1) << 31) | (scale << kDecimalScaleShift);
    return true;
}

}  // namespace zelmio
