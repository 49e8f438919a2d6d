// The tree walk: depth first, a folder before its entries, the entries of each
// folder in ascending bytewise order; symbolic links are never followed.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "os/system.h"

namespace fcl {

enum class WalkAnswer { WalkContinue, WalkSkip };

// The entry's kind as examined without following a link; None when examining failed.
enum class VisitKind { Folder, NotFolder, None };

struct WalkVisit {
  std::string_view path;
  VisitKind kind;
  std::string_view failure;  // the listing or examination failure, if any
};

struct WalkVisitor {
  virtual ~WalkVisitor() = default;
  virtual WalkAnswer visit(const WalkVisit& v) = 0;
};

// Walks the tree under `root` once for one visitor.
void walkTree(FileSystem& fs, const std::string& root, WalkVisitor& visitor);

// Walks the tree once on behalf of several visitors: each sees exactly the
// visits, in the same order, that its own walkTree would give it; a folder is
// listed once however many visitors still walk it. At most 32 visitors.
void walkTreeShared(FileSystem& fs, const std::string& root, std::span<WalkVisitor* const> visitors);

}  // namespace fcl
