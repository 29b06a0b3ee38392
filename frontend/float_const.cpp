#include "frontend/float_const.h"

#include <cstring>

// The working value is 0.m x 2^b: m is a 96-bit fraction held as six 16-bit
// words, most significant first, with its top bit set unless it is zero.
static constexpr int MANTISSA_WORDS = 6;
static constexpr int MANTISSA_BITS = 16 * MANTISSA_WORDS;
static constexpr int MAX_DIGITS = 28;

// Decimal exponents beyond this overflow or vanish in every format whatever
// the digits; bounding them keeps the scaling loop short.
static constexpr int32_t EXPONENT_LIMIT = 1000000;
// The written exponent saturates here, far beyond any digit count a line
// can hold, so that the sum with the count stays exact where it matters.
static constexpr int64_t WRITTEN_EXPONENT_LIMIT = 1000000000000000;

using mantissa = uint16_t[MANTISSA_WORDS];

static int32_t clamp_exponent(int64_t t) {
  if (t > EXPONENT_LIMIT) return EXPONENT_LIMIT;
  if (t < -EXPONENT_LIMIT) return -EXPONENT_LIMIT;
  return static_cast<int32_t>(t);
}

// Reads the text into at most MAX_DIGITS significant digits (values 0..9)
// and the decimal exponent t, so that the value is 0.D x 10^t.
static bool read_decimal(const char* text, uint8_t* digits, int* count_out,
                         int32_t* exponent_out, report_fn report) {
  int64_t t = 0;
  int count = 0;
  bool started = false, seen_period = false;
  const char* p = text;
  for (; *p && *p != 'e' && *p != 'E'; ++p) {
    char c = *p;
    if (c == '.') {
      if (seen_period) {
        report(SEV_ERROR, "too many periods in floating-point constant");
        return false;
      }
      seen_period = true;
    } else if (c < '0' || c > '9') {
      report(SEV_ERROR, "floating-point constant: `%c' is invalid character", c);
      return false;
    } else if (c != '0' || started) {
      started = true;
      if (count < MAX_DIGITS) digits[count++] = static_cast<uint8_t>(c - '0');
      if (!seen_period) ++t;
    } else if (seen_period) {
      --t;
    }
  }
  if (*p) {  // 'e' or 'E'
    ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t e = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      e = e * 10 + (*p - '0');
      if (e > WRITTEN_EXPONENT_LIMIT) e = WRITTEN_EXPONENT_LIMIT;
    }
    t += negative ? -e : e;
  }
  *count_out = count;
  *exponent_out = clamp_exponent(t);
  return true;
}

// 0.D to 0.m x 2^b by repeated doubling of the decimal fraction; false when
// the value is zero.
static bool decimal_to_binary(uint8_t* digits, int count, mantissa m,
                              int32_t* b_out) {
  memset(m, 0, sizeof(mantissa));
  int32_t b = 0;
  int filled = 0;
  for (;;) {
    while (count > 0 && digits[count - 1] == 0) --count;
    if (count == 0 || filled == MANTISSA_BITS) break;
    int carry = 0;
    for (int i = count - 1; i >= 0; --i) {
      int d = digits[i] * 2 + carry;
      carry = d >= 10;
      digits[i] = static_cast<uint8_t>(d - (carry ? 10 : 0));
    }
    if (filled == 0 && !carry) {
      --b;
      continue;
    }
    if (carry) m[filled / 16] |= static_cast<uint16_t>(0x8000u >> (filled % 16));
    ++filled;
  }
  *b_out = b;
  return filled > 0;
}

// r := top 96 bits of a x b (truncated), normalised; returns the exponent
// adjustment (-1 when the product needed a shift, else 0).  r may alias a
// or b.
static int multiply(const mantissa a, const mantissa b, mantissa r) {
  uint32_t product[2 * MANTISSA_WORDS] = {};
  for (int i = MANTISSA_WORDS - 1; i >= 0; --i) {
    uint32_t carry = 0;
    for (int j = MANTISSA_WORDS - 1; j >= 0; --j) {
      uint32_t t = static_cast<uint32_t>(a[i]) * b[j] + product[i + j + 1] + carry;
      product[i + j + 1] = t & 0xFFFF;
      carry = t >> 16;
    }
    product[i] += carry;
  }
  int adjust = 0;
  if (!(product[0] & 0x8000)) {
    for (int k = 0; k < 2 * MANTISSA_WORDS; ++k) {
      uint32_t next = k + 1 < 2 * MANTISSA_WORDS ? product[k + 1] : 0;
      product[k] = ((product[k] << 1) | (next >> 15)) & 0xFFFF;
    }
    adjust = -1;
  }
  for (int k = 0; k < MANTISSA_WORDS; ++k) r[k] = static_cast<uint16_t>(product[k]);
  return adjust;
}

// m x 2^b := m x 2^b x 10^t.
static void scale_by_ten(mantissa m, int32_t* b, int32_t t) {
  *b += t;
  mantissa q;
  int32_t q_exponent;
  if (t > 0) {
    static const mantissa five = {0xA000, 0, 0, 0, 0, 0};
    memcpy(q, five, sizeof q);
    q_exponent = 3;
  } else {
    for (uint16_t& w : q) w = 0xCCCC;
    q_exponent = -2;
    t = -t;
  }
  while (t) {
    if (t & 1) *b += q_exponent + multiply(m, q, m);
    q_exponent = 2 * q_exponent + multiply(q, q, q);
    t >>= 1;
  }
}

// The n bits of m starting at bit position first (0 = top bit); bits past
// the end of m read as 0.  n <= 64.
static uint64_t mantissa_bits(const mantissa m, int first, int n) {
  uint64_t value = 0;
  for (int i = 0; i < n; ++i) {
    int pos = first + i;
    int bit = 0;
    if (pos >= 0 && pos < MANTISSA_BITS) bit = (m[pos / 16] >> (15 - pos % 16)) & 1;
    value = (value << 1) | static_cast<uint64_t>(bit);
  }
  return value;
}

struct float_format {
  int size;
  int fraction_bits;  // stored significand bits (without the hidden bit)
  int explicit_integer_bit;
  int32_t min_exponent, max_exponent, bias;
};

static const float_format single_format = {4, 23, 0, -126, 127, 127};
static const float_format double_format = {8, 52, 0, -1022, 1023, 1023};
static const float_format extended_format = {10, 63, 1, -16382, 16383, 16383};

// Packs 0.m x 2^b into sign-less fields; false on overflow.
static bool pack(const mantissa m, int32_t b, const float_format& f,
                 uint64_t* significand_out, uint32_t* exponent_out) {
  int32_t e = b - 1;
  int width = f.fraction_bits + f.explicit_integer_bit;  // bits stored
  uint64_t top = uint64_t{1} << f.fraction_bits;         // the integer bit
  if (e > f.max_exponent) return false;
  if (e >= f.min_exponent) {
    int first = f.explicit_integer_bit ? 0 : 1;
    uint64_t s = mantissa_bits(m, first, width);
    uint32_t biased = static_cast<uint32_t>(e + f.bias);
    if (mantissa_bits(m, first + width, 1)) {
      ++s;
      uint64_t limit = f.explicit_integer_bit ? 0 : top;  // 0: wrapped past 2^64
      if (s == limit) {
        s = f.explicit_integer_bit ? top : 0;
        ++biased;
      }
    }
    *significand_out = s;
    *exponent_out = biased;
    return true;
  }
  int32_t smallest = f.min_exponent - f.fraction_bits;  // e of the smallest denormal
  if (e < smallest) {
    *significand_out = 0;
    *exponent_out = 0;
    return true;
  }
  // In units of the smallest denormal the value is m >> (96 - 1 - (e - smallest)).
  int kept = e - smallest + 1;  // bits of the denormal significand
  uint64_t s = mantissa_bits(m, 0, kept);
  if (mantissa_bits(m, kept, 1)) ++s;
  uint32_t biased = 0;
  if (s == top) {
    // The rounding reached the smallest normal number.
    biased = 1;
    if (!f.explicit_integer_bit) s = 0;
  }
  *significand_out = s;
  *exponent_out = biased;
  return true;
}

int float_const(const char* text, int sign, uint8_t* result, int size,
                report_fn report) {
  const float_format* f;
  switch (size) {
    case 4: f = &single_format; break;
    case 8: f = &double_format; break;
    case 10: f = &extended_format; break;
    default:
      report(SEV_PANIC, "strange value %d passed to float_const", size);
      return 0;
  }
  memset(result, 0, static_cast<size_t>(size));

  uint8_t digits[MAX_DIGITS];
  int count = 0;
  int32_t t = 0;
  if (!read_decimal(text, digits, &count, &t, report)) return 0;

  mantissa m;
  int32_t b = 0;
  if (!decimal_to_binary(digits, count, m, &b)) return 1;
  scale_by_ten(m, &b, t);

  uint64_t significand = 0;
  uint32_t exponent = 0;
  if (!pack(m, b, *f, &significand, &exponent)) {
    report(SEV_ERROR, "overflow in floating-point constant");
    return 0;
  }
  if (significand == 0 && exponent == 0) return 1;  // vanished: no sign

  uint32_t sign_bit = sign < 0 ? 1 : 0;
  if (size == 10) {
    for (int i = 0; i < 8; ++i) result[i] = static_cast<uint8_t>(significand >> (8 * i));
    uint32_t top = (sign_bit << 15) | exponent;
    result[8] = static_cast<uint8_t>(top);
    result[9] = static_cast<uint8_t>(top >> 8);
    return 1;
  }
  uint64_t word;
  if (size == 4)
    word = (uint64_t{sign_bit} << 31) | (uint64_t{exponent} << 23) | significand;
  else
    word = (uint64_t{sign_bit} << 63) | (uint64_t{exponent} << 52) | significand;
  for (int i = 0; i < size; ++i) result[i] = static_cast<uint8_t>(word >> (8 * i));
  return 1;
}
