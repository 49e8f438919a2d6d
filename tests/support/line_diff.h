// A line diff for tests: which lines of one text are gone and which are new
// in another (Myers' shortest edit script).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fcl::testing {

inline std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

struct LineDiff {
  std::vector<std::size_t> removed;  // line indices in the old text
  std::vector<std::size_t> added;    // line indices in the new text
  bool tooLarge = false;             // more than kMaxEdits lines differ
};

inline constexpr long kMaxEdits = 4000;

// The shortest diff from `a` to `b`, or tooLarge. Cost grows with the number
// of changed lines times the length of the texts: meant for texts that differ little.
inline LineDiff diffLines(const std::vector<std::string_view>& a,
                          const std::vector<std::string_view>& b) {
  const long n = static_cast<long>(a.size());
  const long m = static_cast<long>(b.size());
  const long max = n + m;
  std::vector<long> v(static_cast<std::size_t>(2 * max + 2), 0);
  // trace[d] holds v[-d..d] as it stood before step d.
  std::vector<std::vector<long>> trace;
  auto at = [&](long k) -> long& { return v[static_cast<std::size_t>(k + max + 1)]; };
  for (long d = 0; d <= max; ++d) {
    if (d > kMaxEdits) return {{}, {}, true};
    trace.emplace_back(v.begin() + (max + 1 - d), v.begin() + (max + 1 + d + 1));
    bool done = false;
    for (long k = -d; k <= d && !done; k += 2) {
      long x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
      long y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      at(k) = x;
      done = x >= n && y >= m;
    }
    if (!done) continue;
    LineDiff diff;
    long x = n;
    long y = m;
    for (long back = d; back > 0; --back) {
      const std::vector<long>& prev = trace[static_cast<std::size_t>(back)];
      auto prevAt = [&](long k) { return prev[static_cast<std::size_t>(k + back)]; };
      const long k = x - y;
      const bool down = k == -back || (k != back && prevAt(k - 1) < prevAt(k + 1));
      const long prevK = down ? k + 1 : k - 1;
      const long prevX = prevAt(prevK);
      const long prevY = prevX - prevK;
      while (x > prevX && y > prevY) {
        --x;
        --y;
      }
      if (down) {
        diff.added.push_back(static_cast<std::size_t>(prevY));
      } else {
        diff.removed.push_back(static_cast<std::size_t>(prevX));
      }
      x = prevX;
      y = prevY;
    }
    return diff;
  }
  return {};
}

}  // namespace fcl::testing
