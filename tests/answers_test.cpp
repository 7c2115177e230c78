// The answer reader against the C library's own formatted input on Linux:
// for a table of odd answers, each read as the volume factor and then as
// two integer answers, the value, whether there was one, and where the
// next answer starts must be those of fscanf's "%f" and "%lli".
#include "answers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

// A string as a stream, as standard input would hold it.
struct TextStream {
  // The size passed leaves out the string's terminating null, so the stream ends right after the
  // last character of the text.
  explicit TextStream(const std::string& text)
      : copy(text), file(fmemopen(copy.data(), copy.size(), "r")) {}
  // The body runs before the members are destroyed, so the stream is closed while its buffer still
  // exists.
  ~TextStream() { std::fclose(file); }
  // Must stay declared before the stream: members are initialised in declaration order, and
  // fmemopen reads from this buffer in place for as long as the stream is open.
  std::string copy;
  std::FILE* file;
};

// Equality as a reader's result needs it: a NaN never equals itself, so two NaNs match by sign
// alone, whatever their payload, and 0.0 and -0.0, which == takes as equal, are told apart by
// sign.
bool same_float(float a, float b) {
  return (std::isnan(a) && std::isnan(b) &&
          std::signbit(a) == std::signbit(b)) ||
         (a == b && std::signbit(a) == std::signbit(b));
}

// Reads the factor, then the spike limit and the listing answer, from both
// readers, comparing after each answer; stops where an answer fails.
void expect_read_as_fscanf(const std::string& text) {
  SCOPED_TRACE("answers: \"" + text + "\"");
  TextStream ours(text);
  TextStream theirs(text);
  // Each reader has a stream of its own, so what one consumes cannot move the other.
  const std::optional<float> factor = read_factor_answer(ours.file);
  float value = 0;
  // fscanf gives 0 for text that is no number and EOF when the input ends first; both count as no
  // answer here.
  const bool read = std::fscanf(theirs.file, "%f", &value) == 1;
  // A mismatch leaves the function, so the optional is dereferenced below only when it holds a
  // value.
  ASSERT_EQ(read, factor.has_value()) << "whether there is a factor";
  if (!read) return;
  EXPECT_TRUE(same_float(value, *factor)) << value << " against " << *factor;
  // The stopping place counts as much as the value, since the next answer starts there: "1..2"
  // gives 1 from "1." and leaves ".2", which is then no integer.
  EXPECT_EQ(std::ftell(theirs.file), std::ftell(ours.file));
  // The second integer starts where the first stopped. With " 010 08" the first is octal 8 and the
  // second is 0, read from "0" with the "8" left over.
  for (int question = 0; question < 2; ++question) {
    const std::optional<std::int16_t> got = read_integer_answer(ours.file);
    long long integer = 0;
    const bool found = std::fscanf(theirs.file, "%lli", &integer) == 1;
    ASSERT_EQ(found, got.has_value())
        << "whether there is integer " << question;
    if (!found) return;
    // Only the low 16 bits are compared, taken as signed: 65535 becomes -1, and
    // 0x8000000000000000, which clamps to 2^63-1, also becomes -1.
    EXPECT_EQ(static_cast<std::int16_t>(static_cast<std::uint16_t>(integer)),
              *got);
    EXPECT_EQ(std::ftell(theirs.file), std::ftell(ours.file));
  }
}

TEST(AnswerReader, ReadsOddAnswersAsTheCLibrary) {
  const char* const factors[] = {"0.7",
                                 "1",
                                 "-1",
                                 "+2.5e-1",
                                 "1e",
                                 "1e+",
                                 "1e-",
                                 "1.e5",
                                 "1..2",
                                 ".5",
                                 ".",
                                 "-.e",
                                 "e5",
                                 "0e",
                                 "00x1",
                                 "0x",
                                 "-0x",
                                 "0x.",
                                 "0x.p",
                                 "0xg",
                                 "0x1p",
                                 "0x1p+",
                                 "0x1.",
                                 "0x1.8p1",
                                 "0X1P-2",
                                 "0x.8",
                                 "nan",
                                 "-nan",
                                 "nan(123)",
                                 "NaN(abc_1)",
                                 "nanx",
                                 "na",
                                 "inf",
                                 "-Infinity",
                                 "INF",
                                 "infin",
                                 "infinit",
                                 "infinityx",
                                 "1e39",
                                 "-1e39",
                                 "1.5e-46",
                                 "1e-40",
                                 "99999999999999999999",
                                 "0.1e",
                                 "5e5e5",
                                 "+",
                                 "-",
                                 "",
                                 "   ",
                                 "loud",
                                 "\t\n 0.7",
                                 "0.7\r\n",
                                 "1,5",
                                 "08",
                                 "0x1p99999",
                                 "1e-99999",
                                 "3.40282357e38",
                                 "3.4028235e38"};
  // Joined to the factor with no separator, so each one that isn't empty starts with white space.
  // After the empty factor, " 10 1" supplies 10 as the factor and 1 as the first integer, and the
  // second finds the input ended.
  const char* const rests[] = {"",
                               " 10 1",
                               "\n0x10\n0\n",
                               " 010 08",
                               " 65535 -0x10",
                               " 0x 0xg",
                               " -0x 00x1",
                               " 99999999999999999999 -99999999999999999999",
                               " 0x8000000000000000 -0x8000000000000001",
                               " + -",
                               " 1e5 .5",
                               "\r\n10\r\n1\r\n",
                               " 09 7",
                               " 0X1F 0xffff",
                               " ten 1"};
  for (const char* factor : factors) {
    for (const char* rest : rests) {
      // A failed ASSERT inside returns only from that call, so the remaining pairs are still
      // tried.
      expect_read_as_fscanf(std::string(factor) + rest);
    }
  }
}

}  // namespace
