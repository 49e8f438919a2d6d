/*
 * Turns an errno number into fixed English wording by scanning a constant table from the top, with
 * a generated text for numbers the table lacks. The wording depends on neither the C library nor
 * the locale, and a lookup changes no shared state, so calls can come in any order. The texts
 * carry no path or operation; those have to be joined on by whoever builds the full error.
 */
#include "os/system.h"

#include <string>

namespace fcl {

namespace {

// One row of the table: an errno number and its wording. Rows are plain constants, so the table is
// ready before any code runs.
struct ErrnoText {
  // Written as the macro name in each row, because the number behind a name can differ between
  // Linux and macOS.
  int value;
  // Points at a string literal, which lives as long as the program, so a row owns nothing. It must
  // not be empty: an empty error text means success in Result.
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
  // A linear scan accepts two rows with the same number, which a switch would reject as duplicate
  // cases. EAGAIN and EWOULDBLOCK are such a pair on Linux.
  for (const ErrnoText& e : kErrnoTexts) {
    // The literal is copied into the returned string, so the caller owns its text.
    if (e.value == errnoValue) return e.text;
  }
  // Reached when no row matches. Zero gives "success", which is not empty and would count as a
  // failure if stored in Result::error, so test for 0 before asking for a description. Another
  // unlisted number stays visible: 9999 gives "unknown error 9999", and -1 gives "unknown error
  // -1".
  return errnoValue == 0 ? "success" : "unknown error " + std::to_string(errnoValue);
}

}  // namespace fcl
