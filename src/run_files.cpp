// The parts of the files module that need nothing of the system: the
// refusals, what may keep a read or a write waiting, and the C library's
// words for an error number.
#include <cstring>
#include <utility>

#include "run_files_common.h"

Failure refusal(std::string reason) { return Failure{std::move(reason), true}; }

std::optional<Failure> refuse_guarded(const FileIdentity& file,
                                      std::span<const GuardedFile> guarded) {
  for (const GuardedFile& other : guarded) {
    if (same_file(file, *other.identity)) {
      return refusal(std::string("same file as ") + other.name);
    }
  }
  return std::nullopt;
}

bool read_may_wait(const FileIdentity& file) {
  return file.kind != FileKind::regular;
}

bool write_may_wait(const FileIdentity& file) {
  return file.kind == FileKind::fifo;
}

std::string system_reason(int error) { return std::strerror(error); }
