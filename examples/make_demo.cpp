// Writes the demo input: three seconds of 8-bit unsigned samples at 8000
// samples per second (a 220 Hz tone with a softer 330 Hz overtone), with a
// sharp spike of one sample every 200 samples, the kind of click the spike
// limit removes.
// The same file every time, so runs on it can be compared byte for byte.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_demo OUTFILE\n", stderr);
    return 2;
  }
  constexpr int RATE = 8000;
  constexpr int SECONDS = 3;
  constexpr double PI = 3.14159265358979323846;
  std::vector<std::uint8_t> samples(RATE * SECONDS);
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / RATE;
    double value =
        40.0 * std::sin(2 * PI * 220 * t) + 12.0 * std::sin(2 * PI * 330 * t);
    if (i % 200 == 100) {
      noise = noise * 1664525u + 1013904223u;
      value += (noise >> 31) != 0 ? 70.0 : -70.0;
    }
    samples[i] = static_cast<std::uint8_t>(std::lround(value) + 128);
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr ||
      std::fwrite(samples.data(), 1, samples.size(), out) != samples.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
