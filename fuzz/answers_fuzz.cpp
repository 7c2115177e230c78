// Fuzz target for the answer reader: arbitrary text as the answers to the
// three questions. Each read must either give a value or report that there is
// no number, and the values must be what the dialogue promises: the factor is
// the C library's reading of the same text as a float, and each integer is
// the number as written (decimal, 0x hexadecimal, 0 octal, clamped to the
// 64-bit range) with its low 16 bits kept.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "plim.h"

namespace {

struct Expected {
  std::int16_t value;
  std::size_t end;  // where the next answer starts
};

int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// An integer answer read by hand from text[pos..]: white space, a sign, then
// 0x and hexadecimal digits, or 0 and octal digits, or decimal digits.
std::optional<Expected> expected_integer(const std::string& text,
                                         std::size_t pos) {
  while (pos < text.size() &&
         std::isspace(static_cast<unsigned char>(text[pos]))) {
    ++pos;
  }
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  int base = 10;
  bool any_digit = false;
  if (pos < text.size() && text[pos] == '0') {
    any_digit = true;
    ++pos;
    base = 8;
    if (pos < text.size() && (text[pos] == 'x' || text[pos] == 'X')) {
      ++pos;
      base = 16;
    }
  }
  const unsigned long long top = 1ull << 63;
  unsigned long long magnitude = 0;
  bool too_large = false;
  while (pos < text.size() &&
         digit_value(static_cast<unsigned char>(text[pos])) < base) {
    any_digit = true;
    const int d = digit_value(static_cast<unsigned char>(text[pos]));
    if (magnitude >
        (top - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) {
      too_large = true;
    } else {
      magnitude =
          magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    ++pos;
  }
  if (!any_digit) return std::nullopt;
  long long value;
  if (negative) {
    value = too_large ? INT64_MIN : static_cast<long long>(0 - magnitude);
  } else {
    value = too_large || magnitude >= top ? INT64_MAX
                                          : static_cast<long long>(magnitude);
  }
  return Expected{static_cast<std::int16_t>(static_cast<std::uint16_t>(value)),
                  pos};
}

bool same_float(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) ||
         (a == b && std::signbit(a) == std::signbit(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::FILE* answers = fmemopen(const_cast<char*>(text.data()), size, "r");
  if (answers == nullptr) return 0;

  const std::optional<float> factor = read_factor_answer(answers);
  if (factor) {
    const std::string rest(text.c_str());  // strtof reads up to a NUL
    if (!same_float(*factor, std::strtof(rest.c_str(), nullptr))) std::abort();
    for (int question = 0; question < 2; ++question) {
      const long at = std::ftell(answers);
      if (at < 0) std::abort();
      const std::optional<std::int16_t> got = read_integer_answer(answers);
      const std::optional<Expected> want =
          expected_integer(text, static_cast<std::size_t>(at));
      if (got.has_value() != want.has_value()) std::abort();
      if (!got) break;
      if (*got != want->value ||
          static_cast<std::size_t>(std::ftell(answers)) != want->end) {
        std::abort();
      }
    }
  }
  std::fclose(answers);
  return 0;
}
