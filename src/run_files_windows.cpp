// The files of a run on Windows. Names are taken from the wide command line
// and opened with the wide calls, so that any name a user has works, and are
// UTF-8 in between. A file is known by its volume's serial number and its
// ID on that volume, so every spelling of its name, and every hard link to
// it, is the same file. Every file is opened with all sharing allowed, so
// that another name for a file of the run is found and refused by plim
// itself rather than by a sharing violation; runs keep off each other's
// files by a lock on one byte far past any data, which no read or write of
// the data meets.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "run_files_common.h"

// The C library's own reading of the wide command line, by the rules it
// reads argv by. It is part of msvcrt.dll, which plim loads anyway, where
// CommandLineToArgvW would load shell32.dll, which added some 30 ms to every
// run under Wine. Its last argument points at the start-up information, of
// which the library reads only an int.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv,
                              wchar_t*** environment, int expand_wildcards,
                              int* startup);

namespace {

constexpr DWORD SHARE_ALL =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The byte that runs lock: beyond the largest file any volume holds.
constexpr std::uint64_t LOCK_OFFSET = 0x7fff'ffff'ffff'fffe;

HANDLE as_handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t as_number(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                       static_cast<int>(text.size()), nullptr,
                                       0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring chars(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      chars.data(), size);
  return chars;
}

// Windows' words for an error, as one phrase like the other reasons: the
// line end and the closing full stop that its messages carry are left off.
std::string windows_reason(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = length == 0 ? "Windows error " + std::to_string(error)
                                   : utf8(std::wstring_view(text, length));
  LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

Failure system_failure(DWORD error) { return Failure{windows_reason(error)}; }

Failure last_failure() { return system_failure(GetLastError()); }

// The volume's serial number and the 128-bit file ID, which the file
// systems of Windows 8 and later report; whether they were reported.
bool take_file_id(HANDLE handle, FileIdentity& identity) {
  FILE_ID_INFO id{};
  if (!GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    return false;
  }
  identity.device = id.VolumeSerialNumber;
  std::memcpy(&identity.number, id.FileId.Identifier, 8);
  std::memcpy(&identity.number_high, id.FileId.Identifier + 8, 8);
  return true;
}

// A file on a volume, by its 128-bit ID, which the file systems of
// Windows 8 and later report; the older 64-bit index where that is not
// reported.
std::optional<FileIdentity> disk_file_identity(HANDLE handle) {
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard,
                                    sizeof standard)) {
    return std::nullopt;
  }
  FileIdentity identity;
  identity.kind = standard.Directory ? FileKind::other : FileKind::regular;
  if (take_file_id(handle, identity)) {
    return identity;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) {
    return std::nullopt;
  }
  identity.device = information.dwVolumeSerialNumber;
  identity.number = (std::uint64_t{information.nFileIndexHigh} << 32) |
                    information.nFileIndexLow;
  return identity;
}

// A pipe has an ID where the system keeps one for it, as Wine does for a
// FIFO that it reaches through a drive, which a second name can reach; a
// pipe without one cannot be reached by another name.
FileIdentity pipe_identity(HANDLE handle) {
  FileIdentity identity{0, 0, 0, FileKind::fifo};
  take_file_id(handle, identity);
  return identity;
}

// What an open handle is. A character device (the console, NUL) has no ID
// on a volume, and never needs one: it holds nothing that writing could
// destroy.
std::optional<FileIdentity> identity_of(HANDLE handle) {
  SetLastError(NO_ERROR);
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return disk_file_identity(handle);
    case FILE_TYPE_PIPE:
      return pipe_identity(handle);
    case FILE_TYPE_CHAR:
      return FileIdentity{0, 0, 0, FileKind::character_device};
    default:
      if (GetLastError() != NO_ERROR) {
        return std::nullopt;
      }
      return FileIdentity{0, 0, 0, FileKind::other};
  }
}

// A volume serial number of 0 says only that the system did not tell it (as
// Wine does for the standard streams it hands over), so it matches any.
bool same_volume(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device || a.device == 0 || b.device == 0;
}

// A file being written is held exclusively, an input shared; pipes and
// devices are never locked, so that runs can be chained and any number of
// them can write to NUL. Where the file system cannot lock, the run goes on
// without.
std::optional<Failure> lock(const RunFile& file, DWORD how) {
  if (file.identity.kind != FileKind::regular) {
    return std::nullopt;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(LOCK_OFFSET);
  at.OffsetHigh = static_cast<DWORD>(LOCK_OFFSET >> 32);
  if (LockFileEx(as_handle(file.handle), how | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                 0, &at)) {
    return std::nullopt;
  }
  switch (const DWORD error = GetLastError()) {
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
      return refusal("in use by another run");
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
      return std::nullopt;
    default:
      return system_failure(error);
  }
}

Opening failed_opening(RunFile& file, Failure failure) {
  if (file.handle != -1) {
    CloseHandle(as_handle(file.handle));
    file.handle = -1;
  }
  return Opening{file, std::move(failure)};
}

Opening checked(RunFile file, std::span<const GuardedFile> guarded,
                DWORD lock_how) {
  const std::optional<FileIdentity> identity =
      identity_of(as_handle(file.handle));
  if (!identity) {
    return failed_opening(file, last_failure());
  }
  file.identity = *identity;
  if (std::optional<Failure> refused = refuse_guarded(file.identity, guarded)) {
    return failed_opening(file, *refused);
  }
  if (std::optional<Failure> locked = lock(file, lock_how)) {
    return failed_opening(file, *locked);
  }
  return Opening{file, std::nullopt};
}

bool is_folder(const std::wstring& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Windows says only "Access is denied" when a folder is opened as a file;
// the reason names what is wrong instead.
Failure open_failure(const std::wstring& name, DWORD error) {
  if (error == ERROR_ACCESS_DENIED && is_folder(name)) {
    return Failure{"Is a directory"};
  }
  return system_failure(error);
}

// An input the user could not change is refused, as it always has been;
// the reason says so.
Failure input_open_failure(const std::wstring& name, DWORD error) {
  if (error == ERROR_ACCESS_DENIED && !is_folder(name)) {
    return Failure{windows_reason(error) +
                   " (plim opens its input for reading and writing)"};
  }
  return open_failure(name, error);
}

// The security descriptor of a file: its owner, group and access list.
std::vector<std::uint8_t> security_of(const std::wstring& name) {
  constexpr SECURITY_INFORMATION PARTS = OWNER_SECURITY_INFORMATION |
                                         GROUP_SECURITY_INFORMATION |
                                         DACL_SECURITY_INFORMATION;
  DWORD size = 0;
  GetFileSecurityW(name.c_str(), PARTS, nullptr, 0, &size);
  std::vector<std::uint8_t> descriptor(size);
  if (size == 0 ||
      !GetFileSecurityW(name.c_str(), PARTS, descriptor.data(), size, &size)) {
    descriptor.clear();
  }
  return descriptor;
}

// Whether the file's access list lets this user read and write it, judged
// by the system against the run's own token. Where it cannot be asked (a
// pipe, a file system without access lists), the open decides.
bool access_list_allows_writing(const std::wstring& name) {
  std::vector<std::uint8_t> descriptor = security_of(name);
  HANDLE process_token = nullptr;
  if (descriptor.empty() ||
      !OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY,
                        &process_token)) {
    return true;
  }
  HANDLE token = nullptr;
  const BOOL duplicated =
      DuplicateToken(process_token, SecurityImpersonation, &token);
  CloseHandle(process_token);
  if (!duplicated) {
    return true;
  }
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE,
                          FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  DWORD desired = GENERIC_READ | GENERIC_WRITE;
  MapGenericMask(&desired, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privileges_size = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  const BOOL asked =
      AccessCheck(descriptor.data(), token, desired, &mapping, &privileges,
                  &privileges_size, &granted, &allowed);
  CloseHandle(token);
  return !asked || allowed;
}

// Whether the user could open the file for reading and writing, asked of
// its attributes and its access list without opening it so; a name that
// leads nowhere, or to a folder, is left to the open to tell.
bool could_read_and_write(const std::wstring& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return true;
  }
  return (attributes & FILE_ATTRIBUTE_READONLY) == 0 &&
         access_list_allows_writing(name);
}

constexpr DWORD INPUT_FLAGS = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;

// A named pipe (\\.\pipe\NAME) has no file attributes or access list to ask
// whether it could be written: its server decides who connects.
bool in_pipe_namespace(const std::wstring& name) {
  constexpr std::wstring_view PREFIXES[] = {L"\\\\.\\pipe\\", L"\\\\?\\pipe\\"};
  for (const std::wstring_view prefix : PREFIXES) {
    if (name.size() > prefix.size() &&
        CompareStringOrdinal(name.data(), static_cast<int>(prefix.size()),
                             prefix.data(), static_cast<int>(prefix.size()),
                             TRUE) == CSTR_EQUAL) {
      return true;
    }
  }
  return false;
}

HANDLE open_for_reading(const std::wstring& name) {
  return CreateFileW(name.c_str(), GENERIC_READ, SHARE_ALL, nullptr,
                     OPEN_EXISTING, INPUT_FLAGS, nullptr);
}

HANDLE standard_handle(int stream) {
  constexpr DWORD IDS[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                           STD_ERROR_HANDLE};
  const HANDLE handle = GetStdHandle(IDS[stream]);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && GetConsoleMode(handle, &mode);
}

UINT console_code_page = 0;

void restore_console_code_page() { SetConsoleOutputCP(console_code_page); }

// The dialogue carries the file names in UTF-8; a console shows them as
// typed only while its code page is UTF-8, which it is given for the run
// and given back at its end.
void show_utf8_on_console() {
  console_code_page = GetConsoleOutputCP();
  if (console_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    std::atexit(restore_console_code_page);
  }
}

}  // namespace

// Two names for one file that holds data, or for one pipe with an ID.
bool same_file(const FileIdentity& a, const FileIdentity& b) {
  const bool known =
      a.kind == FileKind::regular ||
      (a.kind == FileKind::fifo && (a.number != 0 || a.number_high != 0));
  return known && a.kind == b.kind && same_volume(a, b) &&
         a.number == b.number && a.number_high == b.number_high;
}

std::vector<std::string> command_words(int argc, char** argv) {
  int count = 0;
  wchar_t** words = nullptr;
  wchar_t** environment = nullptr;
  int new_mode = 0;
  if (__wgetmainargs(&count, &words, &environment, 0, &new_mode) < 0 ||
      words == nullptr) {
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) {
    result.push_back(utf8(words[i]));
  }
  return result;
}

// The C library tells a pipe whose reader has gone as EPIPE or, for the
// "pipe is being closed" and "no process is on the other end" that Windows
// and Wine give instead, as EINVAL; the Windows error it was given is kept
// beside errno, and says which.
bool reader_gone(int error) {
  return error == EPIPE ||
         (error == EINVAL &&
          (_doserrno == ERROR_NO_DATA || _doserrno == ERROR_BROKEN_PIPE ||
           _doserrno == ERROR_PIPE_NOT_CONNECTED));
}

std::optional<std::string> prepare_standard_streams(StandardStreams& streams) {
  const char* const names[] = {"standard input", "standard output",
                               "standard error"};
  FileIdentity* const identities[] = {&streams.input, &streams.output,
                                      &streams.error};
  const char* const null_modes[] = {"r", "w", "w"};
  std::FILE* const c_streams[] = {stdin, stdout, stderr};
  for (int stream = 0; stream <= 2; ++stream) {
    const HANDLE handle = standard_handle(stream);
    // A stream the program was started without reads nothing and takes
    // everything, as the null device does.
    if (handle == nullptr) {
      if (std::freopen("NUL", null_modes[stream], c_streams[stream]) ==
          nullptr) {
        return std::string("cannot open NUL for ") + names[stream] + ": " +
               system_reason(errno);
      }
      *identities[stream] = FileIdentity{0, 0, 0, FileKind::character_device};
      continue;
    }
    const std::optional<FileIdentity> identity = identity_of(handle);
    if (!identity) {
      return std::string("cannot check ") + names[stream] + ": " +
             windows_reason(GetLastError());
    }
    *identities[stream] = *identity;
  }
  // A process has one console at most, so both streams on a console are on
  // the same one.
  const bool output_on_console = is_console(standard_handle(1));
  streams.shared_terminal = output_on_console && is_console(standard_handle(2));
  if (output_on_console) {
    show_utf8_on_console();
  }
  return std::nullopt;
}

// The input is opened for reading alone: a pipe's end then comes when its
// writer closes, and nothing watching the file sees it opened for writing.
Opening open_input_file(const char* name,
                        std::span<const GuardedFile> guarded) {
  const std::wstring wide_name = wide(name);
  RunFile file;
  if (!in_pipe_namespace(wide_name) && !could_read_and_write(wide_name)) {
    return Opening{file, input_open_failure(wide_name, ERROR_ACCESS_DENIED)};
  }
  const HANDLE handle = open_for_reading(wide_name);
  if (handle == INVALID_HANDLE_VALUE) {
    return Opening{file, input_open_failure(wide_name, GetLastError())};
  }
  file.handle = as_number(handle);
  return checked(file, guarded, 0);
}

Opening open_written_file(const char* name,
                          std::span<const GuardedFile> guarded) {
  const std::wstring wide_name = wide(name);
  RunFile file;
  const HANDLE handle =
      CreateFileW(wide_name.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Opening{file, open_failure(wide_name, GetLastError())};
  }
  file.handle = as_number(handle);
  return checked(file, guarded, LOCKFILE_EXCLUSIVE_LOCK);
}

// Emptied only when it holds data, since under Wine on ext4 emptying a new,
// empty file makes its close wait until the whole file has been written out
// to the disk. Nothing has been written yet, so the file's place is still
// its start, where SetEndOfFile cuts it.
std::optional<Failure> empty_written_file(const RunFile& file) {
  if (file.identity.kind != FileKind::regular) {
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(as_handle(file.handle), &size)) {
    return last_failure();
  }
  if (size.QuadPart != 0 && !SetEndOfFile(as_handle(file.handle))) {
    return last_failure();
  }
  return std::nullopt;
}

Transfer read_fully(const RunFile& file, std::uint8_t* bytes,
                    std::size_t size) {
  Transfer transfer;
  while (transfer.count < size) {
    DWORD got = 0;
    if (!ReadFile(as_handle(file.handle), bytes + transfer.count,
                  static_cast<DWORD>(size - transfer.count), &got, nullptr)) {
      const DWORD error = GetLastError();
      // A pipe whose writer has closed it has ended.
      if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) {
        transfer.failure = system_failure(error);
      }
      return transfer;
    }
    if (got == 0) {
      return transfer;
    }
    transfer.count += got;
  }
  return transfer;
}

std::optional<Failure> write_fully(const RunFile& file, const void* bytes,
                                   std::size_t size) {
  const auto* next = static_cast<const char*>(bytes);
  while (size > 0) {
    DWORD put = 0;
    if (!WriteFile(as_handle(file.handle), next, static_cast<DWORD>(size), &put,
                   nullptr)) {
      return last_failure();
    }
    if (put == 0) {
      return Failure{"the system took none of the bytes"};
    }
    next += put;
    size -= put;
  }
  return std::nullopt;
}

std::optional<Failure> close_file(RunFile& file) {
  const BOOL closed = CloseHandle(as_handle(file.handle));
  file.handle = -1;
  if (!closed) {
    return last_failure();
  }
  return std::nullopt;
}

bool tell_standard_error(std::string_view line) {
  const HANDLE handle = standard_handle(2);
  if (handle == nullptr) {
    return false;
  }
  std::string text(line);
  if (text.ends_with('\n')) {
    text.replace(text.size() - 1, 1, TEXT_LINE_END);
  }
  return !write_fully(RunFile{as_number(handle), {}}, text.data(), text.size());
}
