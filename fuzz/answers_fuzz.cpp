// Fuzz target for the answer reader: arbitrary text as the answers to the
// three questions, read by plim's reader and by the C library's formatted
// input on Linux ("%f", then "%lli" twice). Each answer must be read alike:
// whether there is a number, its value (an integer's low 16 bits), and
// where the next answer starts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "answers.h"

namespace {

bool same_float(float a, float b) {
  return (std::isnan(a) && std::isnan(b) &&
          std::signbit(a) == std::signbit(b)) ||
         (a == b && std::signbit(a) == std::signbit(b));
}

void expect(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string ours_text(reinterpret_cast<const char*>(data), size);
  std::string theirs_text = ours_text;
  std::FILE* ours = fmemopen(ours_text.data(), size, "r");
  std::FILE* theirs = fmemopen(theirs_text.data(), size, "r");
  if (ours == nullptr || theirs == nullptr) std::abort();

  const std::optional<float> factor = read_factor_answer(ours);
  float value = 0;
  const bool read = std::fscanf(theirs, "%f", &value) == 1;
  expect(read == factor.has_value());
  if (read) {
    expect(same_float(value, *factor));
    expect(std::ftell(ours) == std::ftell(theirs));
    for (int question = 0; question < 2; ++question) {
      const std::optional<std::int16_t> got = read_integer_answer(ours);
      long long integer = 0;
      const bool found = std::fscanf(theirs, "%lli", &integer) == 1;
      expect(found == got.has_value());
      if (!found) break;
      expect(static_cast<std::int16_t>(static_cast<std::uint16_t>(integer)) ==
             *got);
      expect(std::ftell(ours) == std::ftell(theirs));
    }
  }
  std::fclose(ours);
  std::fclose(theirs);
  return 0;
}
