// The answer reader: the volume factor and the two integer answers read a
// character at a time, as the C library's "%f" and "%i" read them on Linux,
// so that every build, and the page, takes the same answers alike whatever
// its own C library's formatted input does. The run driver (plim.cpp) reads
// them from standard input, the page (web/plim_web.cpp) from its fields'
// text; the tests and a fuzzer hold it against fscanf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

/// Where the answers come from, a character at a time: the program reads
/// them from a stream, and anything else with the same two operations
/// serves as well.
struct StreamAnswers {
  std::FILE* file;
  int next() { return std::fgetc(file); }
  void put_back(int c) {
    if (c != EOF) std::ungetc(c, file);
  }
};

/// Answers taken from text in memory, as the page takes them from its
/// fields; `ended` tells, after a failed answer, that the text ran out.
struct TextAnswers {
  std::string_view text;
  std::size_t at = 0;
  bool ended = false;
  int next() {
    if (at < text.size()) return static_cast<unsigned char>(text[at++]);
    ended = true;
    return EOF;
  }
  void put_back(int c) {
    if (c != EOF) --at;
  }
};

/// Why an answer could not be read, where the cause is not the system's.
inline constexpr const char* ANSWERS_ENDED =
    "standard input ended before the answer";
inline constexpr const char* NOT_A_NUMBER = "not a number";

namespace answer_text {

inline bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

inline int lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

inline bool is_digit(int c, int base) {
  if (c >= '0' && c <= '9') return c - '0' < base;
  return base == 16 && lower(c) >= 'a' && lower(c) <= 'f';
}

// An answer's characters as they are taken, after the white space before
// it: `c` is the next one, not yet taken, and `text` what has been.
template <typename Answers>
struct AnswerScan {
  explicit AnswerScan(Answers& from) : in(from), c(from.next()) {
    while (is_space(c)) c = in.next();
  }

  void take() {
    text += static_cast<char>(c);
    c = in.next();
  }
  void take_sign() {
    if (c == '+' || c == '-') take();
  }
  void take_digits(int base) {
    while (is_digit(c, base)) take();
  }
  // Takes `word` (lower case) in any letter case; whether all of it came.
  bool take_word(std::string_view word) {
    for (const char w : word) {
      if (lower(c) != w) return false;
      take();
    }
    return true;
  }
  // Takes a leading "0" and an "x" after it, where they stand: the base
  // they give, 16 after "0x", 8 after "0" alone (an integer's octal), 10
  // without them.
  int take_base_prefix() {
    if (c != '0') return 10;
    take();
    if (lower(c) != 'x') return 8;
    take();
    return 16;
  }
  // The next character goes back for the next answer.
  void finish() { in.put_back(c); }

  Answers& in;
  int c;
  std::string text;
};

// The text of a volume factor, taken as the C library's "%f" takes it on
// Linux: every character that can go on with a number, and none after the
// first that cannot, which is put back for the next answer. So "1e" and
// "0x1p" are taken whole (and read as 1), "nan(1)" as "nan", "1..2" as
// "1."; none where no number stands, nor for a lone "." or "0x".
template <typename Answers>
std::optional<std::string> factor_text(Answers& in) {
  AnswerScan<Answers> scan(in);
  scan.take_sign();
  const std::size_t start = scan.text.size();
  if (lower(scan.c) == 'n' || lower(scan.c) == 'i') {
    const bool nan = lower(scan.c) == 'n';
    if (!scan.take_word(nan ? "nan" : "inf")) return std::nullopt;
    if (!nan && lower(scan.c) == 'i' && !scan.take_word("inity")) {
      return std::nullopt;
    }
    scan.finish();
    return scan.text;
  }
  // A leading 0 is a digit of a decimal factor; an octal factor there is
  // not.
  const int prefix = scan.take_base_prefix();
  const int base = prefix == 16 ? 16 : 10;
  bool digits = prefix == 8;
  bool dot = false;
  while (is_digit(scan.c, base) || (scan.c == '.' && !dot)) {
    dot = dot || scan.c == '.';
    digits = digits || scan.c != '.';
    scan.take();
  }
  if (digits && lower(scan.c) == (base == 16 ? 'p' : 'e')) {
    scan.take();
    scan.take_sign();
    scan.take_digits(10);
  }
  scan.finish();
  const std::string_view number = std::string_view(scan.text).substr(start);
  if (number.empty() || number == "." || (prefix == 16 && number.size() == 2)) {
    return std::nullopt;
  }
  return scan.text;
}

// The text of an integer answer, taken as "%i" takes it: a sign, then 0x
// and hexadecimal digits, or 0 and octal digits, or decimal digits; "0x"
// alone is 0, and "08" is 0 with "8" left for the next answer.
template <typename Answers>
std::optional<std::string> integer_text(Answers& in) {
  AnswerScan<Answers> scan(in);
  scan.take_sign();
  const std::size_t start = scan.text.size();
  scan.take_digits(scan.take_base_prefix());
  scan.finish();
  if (scan.text.size() == start) return std::nullopt;
  return scan.text;
}

}  // namespace answer_text

/// The volume factor answer, read as "%f" reads it; none where no number
/// stands. The decimal point is always ".".
template <typename Answers>
std::optional<float> read_factor(Answers& in) {
  const std::optional<std::string> text = answer_text::factor_text(in);
  if (!text) return std::nullopt;
  return std::strtof(text->c_str(), nullptr);
}

/// An integer answer, read as "%i" reads it, its low 16 bits kept; none
/// where no number stands. Beyond the 64-bit range it is the nearest 64-bit
/// value, as the C library's conversion yields it, before the reduction.
template <typename Answers>
std::optional<std::int16_t> read_integer(Answers& in) {
  const std::optional<std::string> text = answer_text::integer_text(in);
  if (!text) return std::nullopt;
  const long long value = std::strtoll(text->c_str(), nullptr, 0);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

inline std::optional<float> read_factor_answer(std::FILE* answers) {
  StreamAnswers in{answers};
  return read_factor(in);
}

inline std::optional<std::int16_t> read_integer_answer(std::FILE* answers) {
  StreamAnswers in{answers};
  return read_integer(in);
}
