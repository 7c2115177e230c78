// plim-splice: writes a copy of one file with the bytes at listed positions
// taken from a second file of the same length, for the mend of clicks (a
// run of plim at factor 1 and limit 0 taken at the clicks alone), which dd
// once per byte makes far too slow for thousands of positions.
//
//   plim-splice ORIGINAL REPLACEMENT POSITIONS OUTPUT
//
// POSITIONS holds one byte offset a line, counted from 0, in decimal. Every
// failure is told on standard error with its reason, with exit status 1,
// and OUTPUT is then left as it was where it can be.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr std::string_view PROGRAM = "plim-splice";

constexpr std::string_view USAGE =
    "Usage: plim-splice ORIGINAL REPLACEMENT POSITIONS OUTPUT\n"
    "Writes OUTPUT: a copy of ORIGINAL with the byte at each position listed "
    "in\n"
    "POSITIONS (one offset a line, from 0) taken from REPLACEMENT, a file of\n"
    "the same length.\n";

// A failure's words, told once by main.
struct Failure {
  std::string reason;
};

[[noreturn]] void fail(std::string reason) { throw Failure{std::move(reason)}; }

// The C library's words for the last error, as plim gives them.
std::string systemReason() { return std::strerror(errno); }

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// The whole of file `name`, which the line calls `role`.
std::vector<unsigned char> readWhole(const std::string& role,
                                     const std::string& name) {
  errno = 0;
  std::ifstream in(name, std::ios::binary);
  if (!in)
    fail("cannot open " + role + " " + quoted(name) + ": " + systemReason());
  std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  if (in.bad())
    fail("cannot read " + role + " " + quoted(name) + ": " + systemReason());
  return bytes;
}

// A line of POSITIONS read as a byte offset, or nothing where it is not a
// whole number of decimal digits (a CR at its end is taken as part of a
// CR LF line end).
std::optional<std::uint64_t> positionOf(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// The positions listed in `text`, each within the `size` bytes of ORIGINAL.
std::vector<std::uint64_t> readPositions(const std::string& name,
                                         const std::string& text,
                                         std::uint64_t size) {
  std::vector<std::uint64_t> positions;
  std::size_t start = 0;
  for (std::uint64_t line = 1; start < text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view piece(text.data() + start, end - start);
    const auto position = positionOf(piece);
    const std::string where =
        "POSITIONS " + quoted(name) + " line " + std::to_string(line);
    if (!position)
      fail(where + ": " + quoted(std::string(piece)) +
           " is not a position (a whole number from 0)");
    if (*position >= size)
      fail(where + ": position " + std::to_string(*position) +
           " is past the end of ORIGINAL (" + std::to_string(size) + " bytes)");
    positions.push_back(*position);
    start = end + 1;
  }
  return positions;
}

// OUTPUT may be none of the files read: each of them is read whole before
// OUTPUT is written, but a user who names one as OUTPUT has made a mistake.
void refuseSameFile(
    const std::vector<std::pair<std::string, std::string>>& inputs,
    const std::string& output) {
  std::error_code error;
  if (!std::filesystem::exists(output, error)) return;
  for (const auto& [role, name] : inputs) {
    if (std::filesystem::equivalent(name, output, error))
      fail("OUTPUT " + quoted(output) + " is the same file as " + role + " " +
           quoted(name));
  }
}

void writeWhole(const std::string& name,
                const std::vector<unsigned char>& bytes) {
  errno = 0;
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  if (!out) fail("cannot open OUTPUT " + quoted(name) + ": " + systemReason());
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) fail("cannot write OUTPUT " + quoted(name) + ": " + systemReason());
}

void splice(const std::string& original, const std::string& replacement,
            const std::string& positionsName, const std::string& output) {
  refuseSameFile({{"ORIGINAL", original},
                  {"REPLACEMENT", replacement},
                  {"POSITIONS", positionsName}},
                 output);
  std::vector<unsigned char> bytes = readWhole("ORIGINAL", original);
  const std::vector<unsigned char> taken =
      readWhole("REPLACEMENT", replacement);
  if (taken.size() != bytes.size())
    fail("REPLACEMENT " + quoted(replacement) + " is " +
         std::to_string(taken.size()) + " bytes, ORIGINAL " + quoted(original) +
         " " + std::to_string(bytes.size()));
  const std::vector<unsigned char> listed =
      readWhole("POSITIONS", positionsName);
  const std::vector<std::uint64_t> positions = readPositions(
      positionsName, std::string(listed.begin(), listed.end()), bytes.size());
  for (std::uint64_t at : positions) bytes[at] = taken[at];
  writeWhole(output, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    std::cout << USAGE;
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << PROGRAM << ' ' << PLIM_VERSION << '\n';
    return 0;
  }
  if (args.size() != 4) {
    std::cerr << PROGRAM << ": expected 4 arguments, got " << args.size()
              << "\n"
              << USAGE;
    return 1;
  }
  try {
    splice(args[0], args[1], args[2], args[3]);
  } catch (const Failure& failure) {
    std::cerr << PROGRAM << ": " << failure.reason << '\n';
    return 1;
  } catch (const std::exception& error) {
    std::cerr << PROGRAM << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
