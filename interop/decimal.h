// The managed decimal: a 96-bit magnitude, a scale of 0 to 28 and a sign, in a
// DecimalRecord. Conversion to and from decimal digits, with the 29-digit limit
// and round-half-even on the first dropped digit. Pure arithmetic.
#pragma once

#include <cstdint>

#include "../host/boundary_records.h"

namespace zelmio {

constexpr int32_t kDecimalMaxScale = 28;
constexpr int32_t kDecimalMaxDigits = 29;
constexpr uint32_t kDecimalScaleShift = 16;
constexpr uint32_t kDecimalSignBit = 0x80000000u;

// 10^n for n from 0 to 9.
uint32_t power_of_ten(int32_t n);

// The digits of a record, most significant first. Reading divides the record's
// magnitude in place (it ends at 0); the flags word is left alone.
class DecimalDigits {
public:
    explicit DecimalDigits(DecimalRecord* record);

    const uint8_t* digits() const { return digits_; }
    int32_t count() const { return count_; }
    int32_t scale() const { return scale_; }
    int32_t negative() const { return negative_; }

private:
    DecimalRecord* record_;
    uint8_t digits_[32];
    int32_t count_ = 0;
    int32_t scale_ = 0;
    int32_t negative_ = 0;
};

// Builds a record from digit chunks: start, add_digits for each chunk from the
// most significant, then finish.
class DecimalBuilder {
public:
    explicit DecimalBuilder(DecimalRecord* record);

    // exponent: the power of ten of the last digit that will be kept;
    // rounding_position: the digit count whose next digit is rounded off, or -1.
    void start(int32_t sign, int64_t exponent, int32_t rounding_position);
    // value: the chunk's digits as a number; length 1 to 9.
    void add_digits(uint32_t value, int32_t length);
    // False when the value needs more than 96 bits.
    bool finish();
    // Drops the last digit of *value, half to even; a result equal to limit
    // carries into the magnitude and leaves *value 0.
    void round_off(uint32_t* value, uint32_t limit);

private:
    bool is_zero() const;
    void multiply_add(uint32_t multiplier, uint32_t addend);
    int compare_magnitude(uint32_t hi, uint32_t mid, uint32_t lo) const;

    DecimalRecord* record_;
    bool overflow_ = false;
    int32_t rounding_position_ = -1;
    int64_t exponent_ = 0;
    int32_t sign_ = 0;
    int32_t digits_so_far_ = 0;
};

}  // namespace zelmio
