/*
 * Tells whether a file changed between two looks, makes tokens for names that must not clash, and
 * puts failures into words. The error helpers work in two layers: describeErrno turns an errno
 * value into fixed text, and fileError sets the operation and the path before such a text, which
 * is how failedAt in the header joins them. The only state that lasts between calls is the token
 * counter; the table of descriptions is constant.
 */
#include "os/system.h"

#include <unistd.h>

#include <chrono>
#include <string>

namespace fcl {

// A look marked changedWhileRead matches nothing, not even itself, because its content may mix two
// versions. Links, mode, owner and group are not compared; a change to one of them normally moves
// the change time, so it still counts as a difference.
bool sameFileVersion(const FileIdentity& before, const FileIdentity& now) {
  return !before.changedWhileRead && !now.changedWhileRead && before.device == now.device &&
         before.inode == now.inode && before.size == now.size &&
         before.modifiedSeconds == now.modifiedSeconds &&
         before.modifiedNanoseconds == now.modifiedNanoseconds &&
         before.changedSeconds == now.changedSeconds &&
         before.changedNanoseconds == now.changedNanoseconds;
}

std::string FileSystem::uniqueToken() {
  // Distinct within the process by the counter, between processes by the
  // process number and the time; a clash is caught by the exclusive create.
  static std::uint64_t counter = 0;
  // The process number fills the upper half, where two processes that start at the same moment
  // still differ.
  std::uint64_t x = static_cast<std::uint64_t>(::getpid()) << 32;
  x ^= static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  x ^= static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) << 7;
  // The multiplier is odd, so different counter values give different products modulo 2^64. The
  // counter is raised before use, so the first call already adds a nonzero amount.
  x += ++counter * 0x9e3779b97f4a7c15ULL;
  // splitmix64's finaliser spreads every input bit over the output.
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  // Each of these steps can be undone (xor with a right shift, product with an odd number), so two
  // different inputs never end in the same token.
  x ^= x >> 31;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token(16, '0');
  // Filled from the right, four bits at a time: an x ending in 0x2f gives a token ending in "2f".
  // Sixteen digits use up all 64 bits, so leading zeros stay and the length is fixed.
  for (int k = 15; k >= 0; --k, x >>= 4) token[static_cast<std::size_t>(k)] = kHex[x & 15];
  return token;
}

std::string fileError(std::string_view operation, std::string_view path,
                      std::string_view description) {
  std::string text;
  // The 3 is for the space and the ": ". For "read", "p/x" and "is a directory" that is 4 + 3 + 14
  // + 3 = 24 bytes, so the appends need no further allocation.
  text.reserve(operation.size() + path.size() + description.size() + 3);
  text.append(operation);
  text += ' ';
  text.append(path);
  text += ": ";
  text.append(description);
  return text;
}

namespace {

// One row of the table that describeErrno searches. Rows may repeat a value, as EAGAIN and
// EWOULDBLOCK do on Linux, which the case labels of a switch could not. Names that some systems
// lack stand under #ifdef, and their values then get the "unknown error" text there.
struct ErrnoText {
  int value;
  const char* text;
};

// The descriptions glibc gives, first letter in lower case, kept here so that
// every build logs the same words whatever its C library (musl and macOS word
// many of them differently). Where two names share a value the first entry
// wins; both have the same text.
constexpr ErrnoText kErrnoTexts[] = {
    {EPERM, "operation not permitted"},
    {ENOENT, "no such file or directory"},
    {ESRCH, "no such process"},
    {EINTR, "interrupted system call"},
    {EIO, "input/output error"},
    {ENXIO, "no such device or address"},
    {E2BIG, "argument list too long"},
    {ENOEXEC, "exec format error"},
    {EBADF, "bad file descriptor"},
    {ECHILD, "no child processes"},
    {EAGAIN, "resource temporarily unavailable"},
    {ENOMEM, "cannot allocate memory"},
    {EACCES, "permission denied"},
    {EFAULT, "bad address"},
#ifdef ENOTBLK
    {ENOTBLK, "block device required"},
#endif
    {EBUSY, "device or resource busy"},
    {EEXIST, "file exists"},
    {EXDEV, "invalid cross-device link"},
    {ENODEV, "no such device"},
    {ENOTDIR, "not a directory"},
    {EISDIR, "is a directory"},
    {EINVAL, "invalid argument"},
    {ENFILE, "too many open files in system"},
    {EMFILE, "too many open files"},
    {ENOTTY, "inappropriate ioctl for device"},
    {ETXTBSY, "text file busy"},
    {EFBIG, "file too large"},
    {ENOSPC, "no space left on device"},
    {ESPIPE, "illegal seek"},
    {EROFS, "read-only file system"},
    {EMLINK, "too many links"},
    {EPIPE, "broken pipe"},
    {EDOM, "numerical argument out of domain"},
    {ERANGE, "numerical result out of range"},
    {EDEADLK, "resource deadlock avoided"},
    {ENAMETOOLONG, "file name too long"},
    {ENOLCK, "no locks available"},
    {ENOSYS, "function not implemented"},
    {ENOTEMPTY, "directory not empty"},
    {ELOOP, "too many levels of symbolic links"},
    {EWOULDBLOCK, "resource temporarily unavailable"},
    {ENOMSG, "no message of desired type"},
    {EIDRM, "identifier removed"},
#ifdef ENOSTR
    {ENOSTR, "device not a stream"},
#endif
#ifdef ENODATA
    {ENODATA, "no data available"},
#endif
#ifdef ETIME
    {ETIME, "timer expired"},
#endif
#ifdef ENOSR
    {ENOSR, "out of streams resources"},
#endif
    {ENOLINK, "link has been severed"},
    {EPROTO, "protocol error"},
    {EMULTIHOP, "multihop attempted"},
    {EBADMSG, "bad message"},
    {EOVERFLOW, "value too large for defined data type"},
    {EILSEQ, "invalid or incomplete multibyte or wide character"},
    {ENOTSOCK, "socket operation on non-socket"},
    {EDESTADDRREQ, "destination address required"},
    {EMSGSIZE, "message too long"},
    {EPROTOTYPE, "protocol wrong type for socket"},
    {ENOPROTOOPT, "protocol not available"},
    {EPROTONOSUPPORT, "protocol not supported"},
    {ENOTSUP, "operation not supported"},
    {EOPNOTSUPP, "operation not supported"},
    {EAFNOSUPPORT, "address family not supported by protocol"},
    {EADDRINUSE, "address already in use"},
    {EADDRNOTAVAIL, "cannot assign requested address"},
    {ENETDOWN, "network is down"},
    {ENETUNREACH, "network is unreachable"},
    {ENETRESET, "network dropped connection on reset"},
    {ECONNABORTED, "software caused connection abort"},
    {ECONNRESET, "connection reset by peer"},
    {ENOBUFS, "no buffer space available"},
    {EISCONN, "transport endpoint is already connected"},
    {ENOTCONN, "transport endpoint is not connected"},
    {ETIMEDOUT, "connection timed out"},
    {ECONNREFUSED, "connection refused"},
    {EHOSTUNREACH, "no route to host"},
    {EALREADY, "operation already in progress"},
    {EINPROGRESS, "operation now in progress"},
#ifdef ESTALE
    {ESTALE, "stale file handle"},
#endif
#ifdef EUCLEAN
    {EUCLEAN, "structure needs cleaning"},
#endif
#ifdef EREMOTEIO
    {EREMOTEIO, "remote I/O error"},
#endif
#ifdef EDQUOT
    {EDQUOT, "disk quota exceeded"},
#endif
#ifdef ENOMEDIUM
    {ENOMEDIUM, "no medium found"},
#endif
#ifdef EMEDIUMTYPE
    {EMEDIUMTYPE, "wrong medium type"},
#endif
    {ECANCELED, "operation canceled"},
    {EOWNERDEAD, "owner died"},
    {ENOTRECOVERABLE, "state not recoverable"},
};

}  // namespace

std::string describeErrno(int errnoValue) {
  for (const ErrnoText& e : kErrnoTexts) {
    if (e.value == errnoValue) return e.text;
  }
  // No row holds 0, since errno constants are positive, so it gets its own word. A value without a
  // row keeps its number, as in "unknown error 9999"; the text is never empty, which matters
  // because Result takes an empty error for success.
  return errnoValue == 0 ? "success" : "unknown error " + std::to_string(errnoValue);
}

}  // namespace fcl
