// The files of a run on a POSIX system. Only calls that Linux, macOS and the
// BSDs all have: open, fstat, faccessat, flock, ftruncate, read, write,
// close, isatty; on Linux, a block device is locked through its entry in
// /sys/dev/block. Every call that the system may interrupt is tried
// again, a bounded number of times: plim installs no signal handler, so an
// interruption is rare and one that keeps coming is a fault to report, not
// a reason to wait for ever.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

#include "run_files_common.h"

namespace {

constexpr int INTERRUPTED_TRIES = 64;

// Runs a system call again while it reports an interruption.
template <typename Call>
auto retried(Call call) {
  auto result = call();
  for (int tries = 1;
       result == -1 && errno == EINTR && tries < INTERRUPTED_TRIES; ++tries) {
    result = call();
  }
  return result;
}

int descriptor(const RunFile& file) { return static_cast<int>(file.handle); }

Failure system_failure(int error) { return Failure{system_reason(error)}; }

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISFIFO(mode)) return FileKind::fifo;
  if (S_ISCHR(mode)) return FileKind::character_device;
  if (S_ISBLK(mode)) return FileKind::block_device;
  return FileKind::other;
}

// Each node of a block device is a file of its own, on the file system that
// holds it; what it leads to is the device its number names.
FileIdentity identity_of(const struct stat& status) {
  const FileKind kind = kind_of(status.st_mode);
  if (kind == FileKind::block_device) {
    return FileIdentity{static_cast<std::uint64_t>(status.st_rdev), 0, 0, kind};
  }
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino), 0, kind};
}

bool take_status(int fd, struct stat& status) {
  return retried([&] { return fstat(fd, &status); }) == 0;
}

std::optional<FileIdentity> identity_of(int fd) {
  struct stat status {};
  if (!take_status(fd, status)) {
    return std::nullopt;
  }
  return identity_of(status);
}

// A lock on a node of a block device holds that node alone. On Linux the
// device's number has one entry in /sys/dev/block, whichever node was
// opened, and the lock is taken there; elsewhere, on the node.
int lock_descriptor(RunFile& file) {
#if defined(__linux__)
  if (file.identity.kind == FileKind::block_device) {
    const auto number = static_cast<dev_t>(file.identity.device);
    const std::string entry = "/sys/dev/block/" +
                              std::to_string(major(number)) + ":" +
                              std::to_string(minor(number));
    file.lock_handle = retried([&] {
      return open(entry.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    if (file.lock_handle != -1) {
      return static_cast<int>(file.lock_handle);
    }
  }
#endif
  return descriptor(file);
}

// Advisory locks keep two runs of plim off each other's files: a file being
// written is held exclusively, an input shared. Character devices hold
// nothing that a second run could destroy, and are never locked: any number
// of runs may write to /dev/null. A FIFO that a run writes is locked, so
// that no two runs mix their bytes in it; a FIFO that a run reads is not,
// so that a run can read what another writes into it. Where the file
// system cannot lock, the run goes on without.
std::optional<Failure> lock(RunFile& file, int how) {
  if (file.identity.kind == FileKind::character_device ||
      (file.identity.kind == FileKind::fifo && how == LOCK_SH)) {
    return std::nullopt;
  }
  const int held = lock_descriptor(file);
  if (retried([&] { return flock(held, how | LOCK_NB); }) == 0) {
    return std::nullopt;
  }
  switch (errno) {
    case EWOULDBLOCK:
      return refusal("in use by another run");
    case ENOLCK:
    case EINVAL:
#if defined(EOPNOTSUPP)
    case EOPNOTSUPP:
#endif
#if defined(ENOTSUP) && (!defined(EOPNOTSUPP) || ENOTSUP != EOPNOTSUPP)
    case ENOTSUP:
#endif
      return std::nullopt;
    default:
      return system_failure(errno);
  }
}

void close_descriptors(RunFile& file) {
  for (std::intptr_t* handle : {&file.handle, &file.lock_handle}) {
    if (*handle != -1) {
      close(static_cast<int>(*handle));
      *handle = -1;
    }
  }
}

Opening failed_opening(RunFile& file, Failure failure) {
  close_descriptors(file);
  return Opening{file, std::move(failure)};
}

// Takes what an opened file is, leaving its status in `status`, refuses it
// when it is a guarded one, and locks it.
Opening checked(RunFile file, struct stat& status,
                std::span<const GuardedFile> guarded, int lock_how) {
  if (!take_status(descriptor(file), status)) {
    return failed_opening(file, system_failure(errno));
  }
  file.identity = identity_of(status);
  if (std::optional<Failure> refused = refuse_guarded(file.identity, guarded)) {
    return failed_opening(file, *refused);
  }
  if (std::optional<Failure> locked = lock(file, lock_how)) {
    return failed_opening(file, *locked);
  }
  return Opening{file, std::nullopt};
}

// An input the user could not change (its mode, a read-only file system, a
// program running from it) is refused, as it always has been; the reason
// says so.
Failure input_open_failure(int error) {
  Failure failure = system_failure(error);
  if (error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY) {
    failure.reason += " (plim opens its input for reading and writing)";
  }
  return failure;
}

// Whether the user could open the file for reading and writing, asked of
// the system with the rights the run has, without opening it so.
bool could_read_and_write(const char* name) {
  return retried([&] {
           return faccessat(AT_FDCWD, name, R_OK | W_OK, AT_EACCESS);
         }) == 0;
}

// A program that is running cannot be written ("Text file busy"), which
// the system tells only to an open for writing: a regular file that may be
// a program, by its mode, is opened so once and closed at once, unwritten.
// A file of samples has no execute bit, and is never opened for writing.
std::optional<Failure> running_program(const char* name,
                                       const struct stat& status) {
  if (!S_ISREG(status.st_mode) ||
      (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
    return std::nullopt;
  }
  const int probe = retried([&] { return open(name, O_WRONLY | O_NOCTTY); });
  if (probe == -1) {
    return input_open_failure(errno);
  }
  close(probe);
  return std::nullopt;
}

}  // namespace

// Two names for one file that holds data. Writing a character device such
// as /dev/null or a terminal destroys nothing that could be read back, so
// naming one twice is allowed.
bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.number == b.number && a.kind == b.kind &&
         a.kind != FileKind::character_device;
}

std::vector<std::string> command_words(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool reader_gone(int error) { return error == EPIPE; }

std::optional<std::string> prepare_standard_streams(StandardStreams& streams) {
  // The dialogue is only commentary on the run: a reader of standard output
  // that goes away must not end it, nor a file-size limit end it silently.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  const char* const names[] = {"standard input", "standard output",
                               "standard error"};
  FileIdentity* const identities[] = {&streams.input, &streams.output,
                                      &streams.error};
  for (int fd = 0; fd <= 2; ++fd) {
    std::optional<FileIdentity> identity = identity_of(fd);
    if (!identity && errno == EBADF) {
      const int null_fd = retried(
          [&] { return open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY); });
      if (null_fd != fd) {
        const int error = null_fd == -1 ? errno : EBADF;
        return std::string("cannot open /dev/null for ") + names[fd] + ": " +
               system_reason(error);
      }
      identity = identity_of(fd);
    }
    if (!identity) {
      return std::string("cannot check ") + names[fd] + ": " +
             system_reason(errno);
    }
    *identities[fd] = *identity;
  }
  streams.shared_terminal = streams.output.kind == FileKind::character_device &&
                            streams.output.device == streams.error.device &&
                            streams.output.number == streams.error.number &&
                            isatty(1) == 1;
  return std::nullopt;
}

// Opened for reading alone, a FIFO's end comes when its writer closes,
// and a file watcher, a lease holder or an overlay sees a file only read.
// Opening a folder for reading succeeds, so it is refused here as opening
// it for writing would refuse it.
Opening open_input_file(const char* name,
                        std::span<const GuardedFile> guarded) {
  RunFile file;
  if (!could_read_and_write(name)) {
    return Opening{file, input_open_failure(errno)};
  }
  file.handle = retried([&] { return open(name, O_RDONLY | O_NOCTTY); });
  if (file.handle == -1) {
    return Opening{file, input_open_failure(errno)};
  }
  struct stat status {};
  Opening opening = checked(file, status, guarded, LOCK_SH);
  if (opening.failure) {
    return opening;
  }
  if (S_ISDIR(status.st_mode)) {
    return failed_opening(opening.file, system_failure(EISDIR));
  }
  if (std::optional<Failure> busy = running_program(name, status)) {
    return failed_opening(opening.file, *busy);
  }
  return opening;
}

Opening open_written_file(const char* name,
                          std::span<const GuardedFile> guarded) {
  RunFile file;
  file.handle =
      retried([&] { return open(name, O_WRONLY | O_CREAT | O_NOCTTY, 0666); });
  if (file.handle == -1) {
    return Opening{file, system_failure(errno)};
  }
  struct stat status {};
  return checked(file, status, guarded, LOCK_EX);
}

// Only a regular file that holds data is emptied. Emptying an empty file
// would change nothing, but ext4 then writes the file out to the disk when
// it is closed, as its guard for files rewritten after truncation, and a
// run into a new file would wait for that.
std::optional<Failure> empty_written_file(const RunFile& file) {
  if (file.identity.kind != FileKind::regular) {
    return std::nullopt;
  }
  struct stat status {};
  if (!take_status(descriptor(file), status)) {
    return system_failure(errno);
  }
  if (status.st_size != 0 &&
      retried([&] { return ftruncate(descriptor(file), 0); }) != 0) {
    return system_failure(errno);
  }
  return std::nullopt;
}

Transfer read_fully(const RunFile& file, std::uint8_t* bytes,
                    std::size_t size) {
  Transfer transfer;
  while (transfer.count < size) {
    const ssize_t got = retried([&] {
      return read(descriptor(file), bytes + transfer.count,
                  size - transfer.count);
    });
    if (got == -1) {
      transfer.failure = system_failure(errno);
      return transfer;
    }
    if (got == 0) {
      return transfer;
    }
    transfer.count += static_cast<std::size_t>(got);
  }
  return transfer;
}

std::optional<Failure> write_fully(const RunFile& file, const void* bytes,
                                   std::size_t size) {
  const auto* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t put =
        retried([&] { return write(descriptor(file), next, size); });
    if (put == -1) {
      return system_failure(errno);
    }
    if (put == 0) {
      return Failure{"the system took none of the bytes"};
    }
    next += put;
    size -= static_cast<std::size_t>(put);
  }
  return std::nullopt;
}

std::optional<Failure> close_file(RunFile& file) {
  // A close is not tried again: the descriptor is gone whatever it reports.
  // The lock is let go once the file is closed.
  const int result = close(descriptor(file));
  const int error = errno;
  file.handle = -1;
  close_descriptors(file);
  if (result != 0) {
    return system_failure(error);
  }
  return std::nullopt;
}

bool tell_standard_error(std::string_view line) {
  return !write_fully(RunFile{STDERR_FILENO, {}}, line.data(), line.size());
}
