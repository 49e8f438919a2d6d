// The yardstick of the whole-run benchmarks: read a file whole into memory,
// then write it back over itself through 4096-byte writes. Nothing a tool that
// rewrites a file can do is cheaper than this.
//
//   read_write_yardstick FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_write_yardstick FILE\n");
    return 2;
  }
  int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  char* bytes = static_cast<char*>(std::malloc(size + 1));
  std::size_t used = 0;
  while (used < size) {
    ssize_t got = ::read(fd, bytes + used, size - used);
    if (got <= 0) return 1;
    used += static_cast<std::size_t>(got);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) return 1;
  for (std::size_t at = 0; at < used; at += 4096) {
    std::size_t piece = used - at < 4096 ? used - at : 4096;
    if (::write(fd, bytes + at, piece) != static_cast<ssize_t>(piece)) return 1;
  }
  if (::ftruncate(fd, static_cast<off_t>(used)) != 0) return 1;
  return 0;
}
