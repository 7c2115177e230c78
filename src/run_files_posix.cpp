// The files of a run on a POSIX system. Only calls that Linux, macOS and the
// BSDs all have: open, fstat and stat, faccessat, flock, ftruncate, read,
// write, close, isatty. Every call that the system may interrupt is tried
// again, a bounded number of times: plim installs no signal handler, so an
// interruption is rare and one that keeps coming is a fault to report, not
// a reason to wait for ever.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
  return FileKind::other;
}

FileIdentity identity_of(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino), 0,
                      kind_of(status.st_mode)};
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

// Advisory locks keep two runs of plim off each other's files: a file being
// written is held exclusively, an input shared. FIFOs and character devices
// hold nothing that a second run could destroy, and are never locked: any
// number of runs may write to /dev/null, and a FIFO between two runs is how
// they are chained. Where the file system cannot lock, the run goes on
// without.
std::optional<Failure> lock(const RunFile& file, int how) {
  if (file.identity.kind == FileKind::character_device ||
      file.identity.kind == FileKind::fifo) {
    return std::nullopt;
  }
  if (retried([&] { return flock(descriptor(file), how | LOCK_NB); }) == 0) {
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

Opening failed_opening(RunFile& file, Failure failure) {
  if (file.handle != -1) {
    close(descriptor(file));
    file.handle = -1;
  }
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

// Every input is opened for reading and writing, though it is only read, so
// that a file the user could not change is refused; the reason says so.
Failure input_open_failure(int error) {
  Failure failure = system_failure(error);
  if (error == EACCES || error == EPERM || error == EROFS) {
    failure.reason += " (plim opens its input for reading and writing)";
  }
  return failure;
}

// A FIFO opened for reading and writing would hold a write end of its own,
// so its end would never come: it is opened for reading alone, once it is
// known that it could have been opened for both.
int open_fifo_input(const char* name) {
  if (retried([&] {
        return faccessat(AT_FDCWD, name, R_OK | W_OK, AT_EACCESS);
      }) != 0) {
    return -1;
  }
  return retried([&] { return open(name, O_RDONLY | O_NOCTTY); });
}

// The input's name is looked at before it is opened, to know whether it is
// a FIFO; should the name lead elsewhere by the time it is opened, the
// opened file is refused, since it was not opened in the way its kind needs.
bool opened_as_its_kind(bool fifo, const FileIdentity& opened) {
  return fifo == (opened.kind == FileKind::fifo);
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

Opening open_input_file(const char* name,
                        std::span<const GuardedFile> guarded) {
  struct stat named {};
  const bool found = retried([&] { return stat(name, &named); }) == 0;
  if (!found && errno != ENOENT) {
    return Opening{RunFile{}, system_failure(errno)};
  }
  const bool fifo = found && S_ISFIFO(named.st_mode);
  RunFile file;
  file.handle = fifo ? open_fifo_input(name)
                     : retried([&] { return open(name, O_RDWR | O_NOCTTY); });
  if (file.handle == -1) {
    return Opening{file, input_open_failure(errno)};
  }
  struct stat status {};
  Opening opening = checked(file, status, guarded, LOCK_SH);
  if (!opening.failure && !opened_as_its_kind(fifo, opening.file.identity)) {
    return failed_opening(opening.file,
                          Failure{"it changed while it was being opened"});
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
  Opening opening = checked(file, status, guarded, LOCK_EX);
  // Only a regular file that holds data is emptied. Emptying an empty file
  // would change nothing, but ext4 then writes the file out to the disk
  // when it is closed, as its guard for files rewritten after truncation,
  // and a run into a new file would wait for that.
  if (opening.failure || opening.file.identity.kind != FileKind::regular ||
      status.st_size == 0) {
    return opening;
  }
  if (retried([&] { return ftruncate(descriptor(opening.file), 0); }) != 0) {
    return failed_opening(opening.file, system_failure(errno));
  }
  return opening;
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
  const int result = close(descriptor(file));
  file.handle = -1;
  if (result != 0) {
    return system_failure(errno);
  }
  return std::nullopt;
}

bool tell_standard_error(std::string_view line) {
  return !write_fully(RunFile{STDERR_FILENO, {}}, line.data(), line.size());
}
