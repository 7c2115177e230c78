// A fault injector for plim's system calls, loaded into plim alone with
// LD_PRELOAD (x86-64 Linux). It installs a seccomp filter that traps every
// call that opens, reads, writes, checks, closes, seeks, locks or truncates a
// file, wherever it is made (plim's own code and the C library's stdio
// alike), and a SIGSYS handler that counts the trapped calls and makes each
// one itself, through a gate the filter lets pass, or fails it instead:
//   PLIM_FAULT_AT=N      the Nth trapped call is the first to fail
//   PLIM_FAULT_MODE      "once" (that call alone) or "on" (from it on)
//   PLIM_FAULT_ERROR     EIO, ENOSPC, EINTR, EAGAIN, or "short": a read or
//                        write made for half of its count (at least 1 byte)
//   PLIM_FAULT_LOG=PATH  a line per trapped call: "NAME FD" and " fault"
//                        where it was failed or cut short
// Without PLIM_FAULT_AT it only counts and logs. The handler uses no C
// library call, so that it is safe wherever the signal arrives.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" long plim_fault_gate(long nr, long a1, long a2, long a3, long a4,
                                long a5, long a6);
extern "C" char plim_fault_gate_return[];

// The one place whose system calls the filter lets through: the handler
// makes the real calls here.
asm(R"(
  .text
  .globl plim_fault_gate
  .type plim_fault_gate, @function
plim_fault_gate:
  movq %rdi, %rax
  movq %rsi, %rdi
  movq %rdx, %rsi
  movq %rcx, %rdx
  movq %r8, %r10
  movq %r9, %r8
  movq 8(%rsp), %r9
  syscall
  .globl plim_fault_gate_return
plim_fault_gate_return:
  ret
  .size plim_fault_gate, . - plim_fault_gate
)");

namespace {

struct TrappedCall {
  long number;
  const char* name;
  bool transfers;  // a read or a write, which can be cut short
};

const TrappedCall TRAPPED[] = {
    {SYS_read, "read", true},
    {SYS_write, "write", true},
    {SYS_pread64, "pread64", true},
    {SYS_pwrite64, "pwrite64", true},
    {SYS_readv, "readv", false},
    {SYS_writev, "writev", false},
    {SYS_open, "open", false},
    {SYS_openat, "openat", false},
    {SYS_close, "close", false},
    {SYS_stat, "stat", false},
    {SYS_fstat, "fstat", false},
    {SYS_lstat, "lstat", false},
    {SYS_newfstatat, "newfstatat", false},
    {SYS_statx, "statx", false},
    {SYS_lseek, "lseek", false},
    {SYS_flock, "flock", false},
    {SYS_ftruncate, "ftruncate", false},
    {SYS_fcntl, "fcntl", false},
    {SYS_access, "access", false},
    {SYS_faccessat, "faccessat", false},
#ifdef SYS_faccessat2
    {SYS_faccessat2, "faccessat2", false},
#endif
    {SYS_ioctl, "ioctl", false},
};

constexpr int LOG_FD = 1023;
enum class Fault { none, error, short_count };

long fault_at = 0;  // 0: count only
bool from_then_on = false;
Fault fault_kind = Fault::none;
long fault_error = 0;
bool logging = false;
long calls = 0;

const TrappedCall* trapped(long number) {
  for (const TrappedCall& call : TRAPPED) {
    if (call.number == number) return &call;
  }
  return nullptr;
}

long gate(long nr, const long* a) {
  return plim_fault_gate(nr, a[0], a[1], a[2], a[3], a[4], a[5]);
}

void log_call(const TrappedCall& call, long fd, bool faulted) {
  char line[64];
  std::size_t n = 0;
  for (const char* c = call.name; *c != '\0'; ++c) line[n++] = *c;
  line[n++] = ' ';
  char digits[24];
  std::size_t d = 0;
  unsigned long value = static_cast<unsigned long>(fd < 0 ? -fd : fd);
  do {
    digits[d++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (fd < 0) line[n++] = '-';
  while (d > 0) line[n++] = digits[--d];
  if (faulted) {
    for (const char* c = " fault"; *c != '\0'; ++c) line[n++] = *c;
  }
  line[n++] = '\n';
  const long args[6] = {
      LOG_FD, reinterpret_cast<long>(line), static_cast<long>(n), 0, 0, 0};
  gate(SYS_write, args);
}

void on_sigsys(int, siginfo_t* info, void* context) {
  greg_t* regs = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  const long nr = info->si_syscall;
  long args[6] = {regs[REG_RDI], regs[REG_RSI], regs[REG_RDX],
                  regs[REG_R10], regs[REG_R8],  regs[REG_R9]};
  const TrappedCall* call = trapped(nr);
  ++calls;
  bool faulted =
      fault_at != 0 && (from_then_on ? calls >= fault_at : calls == fault_at);
  long result = 0;
  if (faulted && fault_kind == Fault::error) {
    result = -fault_error;
  } else {
    if (faulted && call != nullptr && call->transfers) {
      args[2] = (args[2] + 1) / 2;
    } else {
      faulted = false;
    }
    result = gate(nr, args);
  }
  if (logging && call != nullptr) {
    // The descriptor of a call on a name is the folder's (AT_FDCWD).
    const bool on_name =
        nr == SYS_open || nr == SYS_stat || nr == SYS_lstat || nr == SYS_access;
    log_call(*call, on_name ? -1 : static_cast<long>(static_cast<int>(args[0])),
             faulted);
  }
  regs[REG_RAX] = result;
}

long error_named(const char* name) {
  if (std::strcmp(name, "EIO") == 0) return EIO;
  if (std::strcmp(name, "ENOSPC") == 0) return ENOSPC;
  if (std::strcmp(name, "EINTR") == 0) return EINTR;
  if (std::strcmp(name, "EAGAIN") == 0) return EAGAIN;
  return 0;
}

void read_settings() {
  if (const char* at = std::getenv("PLIM_FAULT_AT")) {
    fault_at = std::atol(at);
  }
  const char* mode = std::getenv("PLIM_FAULT_MODE");
  from_then_on = mode != nullptr && std::strcmp(mode, "on") == 0;
  const char* error = std::getenv("PLIM_FAULT_ERROR");
  if (error != nullptr && std::strcmp(error, "short") == 0) {
    fault_kind = Fault::short_count;
  } else if (error != nullptr && error_named(error) != 0) {
    fault_kind = Fault::error;
    fault_error = error_named(error);
  } else if (fault_at != 0) {
    const char message[] = "fault_injector: PLIM_FAULT_ERROR is not known\n";
    if (write(2, message, sizeof message - 1) < 0) _exit(126);
    _exit(125);
  }
}

// The log is opened before the filter, at a descriptor far above the run's
// own, so that a closed standard descriptor stays closed.
void open_log() {
  const char* path = std::getenv("PLIM_FAULT_LOG");
  if (path == nullptr) return;
  const long args[6] = {AT_FDCWD,
                        reinterpret_cast<long>(path),
                        O_WRONLY | O_CREAT | O_TRUNC | O_APPEND,
                        0644,
                        0,
                        0};
  const long fd = gate(SYS_openat, args);
  if (fd < 0) _exit(125);
  dup2(static_cast<int>(fd), LOG_FD);
  if (fd != LOG_FD) close(static_cast<int>(fd));
  logging = true;
}

// Traps the listed calls unless they come from the gate.
void install_filter() {
  const auto gate_ip = reinterpret_cast<std::uint64_t>(plim_fault_gate_return);
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  const std::size_t count = std::size(TRAPPED);
  // Each listed call jumps to the gate check, which follows the list and
  // the ALLOW that ends it.
  for (std::size_t i = 0; i < count; ++i) {
    const auto to_check = static_cast<unsigned char>(count - i);
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
                               static_cast<unsigned>(TRAPPED[i].number),
                               to_check, 0));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const auto low = static_cast<unsigned>(gate_ip & 0xffffffffu);
  const auto high = static_cast<unsigned>(gate_ip >> 32);
  const unsigned ip = offsetof(seccomp_data, instruction_pointer);
  program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ip));
  program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, low, 0, 3));
  program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ip + 4));
  program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, high, 0, 1));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));

  struct sigaction action {};
  action.sa_sigaction = on_sigsys;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSYS, &action, nullptr);

  sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) != 0) {
    const char message[] = "fault_injector: cannot install the filter\n";
    if (write(2, message, sizeof message - 1) < 0) _exit(126);
    _exit(125);
  }
}

__attribute__((constructor)) void start_injecting() {
  read_settings();
  open_log();
  install_filter();
}

}  // namespace
