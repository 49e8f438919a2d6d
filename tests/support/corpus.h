// The corpus of real project files, tests/data/corpus/, is left out of the
// source tarball (the files carry their own licences): a test that reads it
// starts with FCL_SKIP_WITHOUT_CORPUS() and is skipped where it is missing.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace fcl::testing {

inline bool haveCorpus() { return std::filesystem::is_directory(FCL_CORPUS_DIR); }

}  // namespace fcl::testing

#define FCL_SKIP_WITHOUT_CORPUS()                                    \
  if (!::fcl::testing::haveCorpus())                                 \
  GTEST_SKIP() << FCL_CORPUS_DIR " is missing (the source tarball " \
                                 "leaves the corpus out)"
