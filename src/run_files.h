// The files of a run as the system keeps them: the standard streams, and the
// input, the output and the listing opened with every check that keeps one
// of them from destroying another; whole blocks moved in and out; the
// system's own words for what failed. Each system has its own implementation
// file (run_files_posix.cpp, run_files_windows.cpp), beside run_files.cpp for
// what needs no system; nothing else in plim calls the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// How a line of text ends on this system: the dialogue, the messages on
/// standard error and the listing are text, and a Windows user's editors and
/// scripts expect CR LF.
#if defined(_WIN32)
inline constexpr std::string_view TEXT_LINE_END = "\r\n";
#else
inline constexpr std::string_view TEXT_LINE_END = "\n";
#endif

/// What kind of file a name or descriptor leads to, as far as the run cares:
/// a regular file can be emptied and never keeps a read waiting; a FIFO or
/// pipe may keep a read or a write waiting; a character device (a terminal,
/// /dev/null) holds nothing that writing could destroy; a block device (a
/// disk, a loop device) is one device whichever of its nodes names it.
enum class FileKind { regular, fifo, character_device, block_device, other };

/// Which file an open descriptor is, whatever name led to it. A block
/// device is known by its device number alone, so that every node of it is
/// the same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  // The high half of a file number of 128 bits, as Windows has them; 0 on
  // POSIX systems.
  std::uint64_t number_high = 0;
  FileKind kind = FileKind::other;
};

/// A file of the run, open: a descriptor, or on Windows a handle, which -1
/// stands for on both when there is none.
struct RunFile {
  std::intptr_t handle = -1;
  FileIdentity identity;
  // What holds the file's lock where that is not the file itself: a block
  // device is locked through the one entry the system keeps for its device
  // number, which every node of it leads to.
  std::intptr_t lock_handle = -1;
};

/// What the three standard streams are, taken once at the start.
struct StandardStreams {
  FileIdentity input;
  FileIdentity output;
  FileIdentity error;
  // Standard output and standard error show on one terminal, so a person
  // reads both streams as one.
  bool shared_terminal = false;
};

/// A file that a newly opened one must not be, and its name in the refusal
/// ("input" gives "same file as input").
struct GuardedFile {
  const FileIdentity* identity;
  const char* name;
};

/// Why something failed. A refusal is the program's own judgement ("same
/// file as input"), told after the file's name on standard output as well;
/// anything else is the system's reason, told on standard error alone.
struct Failure {
  std::string reason;
  bool refusal = false;
};

/// A file opened, or why not.
struct Opening {
  RunFile file;
  std::optional<Failure> failure;
};

/// A read: the bytes obtained (fewer than asked only at the end of the data,
/// or when it failed), or why it failed.
struct Transfer {
  std::size_t count = 0;
  std::optional<Failure> failure;
};

/// The words of the command line, the program's name first: as given on
/// POSIX, and on Windows in UTF-8 whatever characters the names hold, which
/// is how the functions below take a file's name.
std::vector<std::string> command_words(int argc, char** argv);

/// Makes sure standard input, output and error are open (a closed one is
/// pointed at the null device, so that no file of the run can take its
/// number and receive the dialogue), takes what each one is, and sets up the
/// process so that a lost reader or a file-size limit fails a write instead
/// of ending the run without a word. On failure: what went wrong, as a
/// sentence ("cannot check standard input: ...").
std::optional<std::string> prepare_standard_streams(StandardStreams& streams);

/// Opens the input for reading alone. It must be a file that the user
/// could write, as the system judges it; it is never opened for writing, so
/// that nothing watching it sees it written. Refused when it is one of
/// `guarded`, or when another run is writing it.
Opening open_input_file(const char* name, std::span<const GuardedFile> guarded);

/// Opens a file that the run writes (the output, the listing) without
/// emptying it, checks that it is none of `guarded`, and locks it against
/// other runs. A FIFO is opened for writing alone, so the open waits for a
/// reader and a reader that leaves fails the next write.
Opening open_written_file(const char* name,
                          std::span<const GuardedFile> guarded);

/// Empties a file opened by open_written_file, once the run is sure to
/// write it: a regular file that holds data is cut to nothing, anything
/// else is left as it is.
std::optional<Failure> empty_written_file(const RunFile& file);

/// Reads until `size` bytes have come or the data ends, however the system
/// cuts them up.
Transfer read_fully(const RunFile& file, std::uint8_t* bytes, std::size_t size);

/// Writes all `size` bytes, however the system cuts them up; why not, when
/// not all of them went.
std::optional<Failure> write_fully(const RunFile& file, const void* bytes,
                                   std::size_t size);

/// Closes a file. A failure means data written to it may not have arrived.
std::optional<Failure> close_file(RunFile& file);

/// Whether a read from, or a write to, a file of this kind may wait.
bool read_may_wait(const FileIdentity& file);
bool write_may_wait(const FileIdentity& file);

/// Writes a line, ending in LF, to standard error, its line end as the
/// system's text has it; whether all of it went.
bool tell_standard_error(std::string_view line);

/// The system's words for an error number left by the C library.
std::string system_reason(int error);

/// Whether the error number left by the C library says that the reader of a
/// pipe has gone.
bool reader_gone(int error);
