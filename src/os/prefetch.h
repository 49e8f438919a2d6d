// A hint that memory will be read soon, so that waits for several places can
// overlap instead of following one another.
#pragma once

namespace fcl {

inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace fcl
