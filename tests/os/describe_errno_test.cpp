#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "os/system.h"

namespace fcl {
namespace {

// The same words in every build, whatever the C library would say (musl,
// for one, says "i/o error", "symbolic link loop", "filename too long").
TEST(DescribeErrno, FixedWordsForTheErrorsFileOperationsMeet) {
  struct Case {
    int value;
    const char* want;
  };
  const Case cases[] = {
      {ENOENT, "no such file or directory"},
      {EACCES, "permission denied"},
      {EPERM, "operation not permitted"},
      {EIO, "input/output error"},
      {ELOOP, "too many levels of symbolic links"},
      {ENAMETOOLONG, "file name too long"},
      {EDQUOT, "disk quota exceeded"},
      {ENOSPC, "no space left on device"},
      {EFBIG, "file too large"},
      {EROFS, "read-only file system"},
      {EXDEV, "invalid cross-device link"},
      {ENOTDIR, "not a directory"},
      {EISDIR, "is a directory"},
      {ENOMEM, "cannot allocate memory"},
      {EMFILE, "too many open files"},
      {ETXTBSY, "text file busy"},
      {ESTALE, "stale file handle"},
      // Names that share a value on some systems and not on others.
      {EAGAIN, "resource temporarily unavailable"},
      {EWOULDBLOCK, "resource temporarily unavailable"},
      {ENOTSUP, "operation not supported"},
      {EOPNOTSUPP, "operation not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.want, describeErrno(c.value));
  }
}

TEST(DescribeErrno, ValueOutsideTheTableGivesItsNumber) {
  EXPECT_EQ("success", describeErrno(0));
  EXPECT_EQ("unknown error 99999", describeErrno(99999));
  EXPECT_EQ("unknown error -1", describeErrno(-1));
}

#if defined(__GLIBC__)
// The table is glibc's own words: every value it describes reads as glibc's
// strerror with a lower-case first letter.
TEST(DescribeErrno, EveryDescribedValueReadsAsGlibcSaysIt) {
  int described = 0;
  for (int value = 1; value < 4096; ++value) {
    const std::string got = describeErrno(value);
    if (got.rfind("unknown error ", 0) == 0) continue;
    ++described;
    std::string want = std::strerror(value);
    if (!want.empty() && want[0] >= 'A' && want[0] <= 'Z') want[0] = static_cast<char>(want[0] + 32);
    EXPECT_EQ(want, got) << "errno " << value;
  }
  EXPECT_GT(described, 70);
}
#endif

}  // namespace
}  // namespace fcl
