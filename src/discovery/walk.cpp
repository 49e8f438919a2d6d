#include "discovery/walk.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "os/paths.h"

namespace fcl {

namespace {

using Mask = std::uint32_t;

constexpr std::size_t kMaxPath = PATH_MAX;

struct SharedWalk {
  FileSystem& fs;
  std::span<WalkVisitor* const> visitors;
  std::string path;  // the visited path; grows and shrinks as the walk descends

  // Visits with every visitor in `mask`; returns the mask of those answering WalkSkip.
  Mask visitAll(Mask mask, VisitKind kind, std::string_view failure) {
    Mask skipped = 0;
    WalkVisit v{path, kind, failure};
    for (std::size_t k = 0; k < visitors.size(); ++k) {
      Mask bit = Mask{1} << k;
      if ((mask & bit) && visitors[k]->visit(v) == WalkAnswer::WalkSkip) skipped |= bit;
    }
    return skipped;
  }

  // Lists, visits and descends into the folder at `path`, entry `name` of
  // the open folder `parent`, for the visitors in `mask`.
  void walkFolder(Mask mask, FolderHandle parent, std::string_view name) {
    FolderHandle folder = kNoFolder;
    Result<FolderListing> listing = fs.listFolderIn(parent, name, path, &folder);
    Mask active = mask & ~visitAll(mask, VisitKind::Folder, listing.error);
    if (listing.ok() && active != 0) walkEntries(listing.value, active, folder);
    fs.closeFolder(folder);
  }

  // Visits the entries of the folder at `path`, which is a clean path and,
  // unless kNoFolder, open as `folder`.
  void walkEntries(FolderListing& names, Mask active, FolderHandle folder) {
    std::sort(names.entries.begin(), names.entries.end(),
              [&names](const FolderListing::Entry& a, const FolderListing::Entry& b) {
                return names.name(a) < names.name(b);
              });

    // A clean folder path, "/" and a plain name make a clean path, except under
    // "/" itself and under ".", whose entries are "/name" and "name".
    const std::size_t prefix = path == "." ? 0 : path.size();
    const bool addSlash = path != "/" && path != ".";

    // The listing's types are trusted only once one examination in this folder
    // has succeeded: in a folder that can be read but not searched, every
    // examination fails, and those failures must reach the visitors.
    bool trustListing = false;
    for (const FolderListing::Entry& entry : names.entries) {
      if (active == 0) break;
      path.resize(prefix);
      if (addSlash) path += '/';
      path.append(names.name(entry));

      VisitKind kind;
      std::string failure;
      // A path too long to examine must fail as its examination would.
      if (trustListing && entry.type != ListedType::Unknown && path.size() < kMaxPath) {
        kind = entry.type == ListedType::Folder ? VisitKind::Folder : VisitKind::NotFolder;
      } else {
        Result<EntryKind> examined = fs.examineIn(folder, names.name(entry), path);
        if (examined.ok()) {
          trustListing = true;
          kind = examined.value == EntryKind::Folder ? VisitKind::Folder : VisitKind::NotFolder;
        } else {
          kind = VisitKind::None;
          failure = std::move(examined.error);
        }
      }

      if (kind == VisitKind::None) {
        (void)visitAll(active, VisitKind::None, failure);
      } else if (kind == VisitKind::Folder) {
        // A folder's answer only decides whether it is entered.
        walkFolder(active, folder, names.name(entry));
      } else {
        // WalkSkip from an entry that is not a folder ends this folder for that visitor.
        active &= ~visitAll(active, VisitKind::NotFolder, {});
      }
    }
    path.resize(prefix);
    if (prefix == 0) path.push_back('.');
  }
};

}  // namespace

void walkTreeShared(FileSystem& fs, const std::string& root,
                    std::span<WalkVisitor* const> visitors) {
  if (visitors.empty()) return;
  Mask all = visitors.size() >= 32 ? ~Mask{0} : (Mask{1} << visitors.size()) - 1;
  SharedWalk walk{fs, visitors, root};
  Result<EntryKind> examined = fs.examine(root);
  if (!examined.ok()) {
    (void)walk.visitAll(all, VisitKind::None, examined.error);
    return;
  }
  if (examined.value != EntryKind::Folder) {
    (void)walk.visitAll(all, VisitKind::NotFolder, {});
    return;
  }
  // The root is visited under the path as given; its entries are joined to it
  // with the clean of joinPath, which for a clean root is plain concatenation.
  // Entries are reached relative to open folders only under a clean root: under
  // another, the joined paths need not name what the root's own path does.
  const std::string clean = cleanPath(root);
  FolderHandle folder = kNoFolder;
  Result<FolderListing> listing = fs.listFolderIn(kNoFolder, {}, root, &folder);
  if (clean != root) {
    fs.closeFolder(folder);
    folder = kNoFolder;
  }
  Mask active = all & ~walk.visitAll(all, VisitKind::Folder, listing.error);
  if (listing.ok() && active != 0) {
    walk.path = clean;
    walk.walkEntries(listing.value, active, folder);
  }
  fs.closeFolder(folder);
}

void walkTree(FileSystem& fs, const std::string& root, WalkVisitor& visitor) {
  WalkVisitor* one[] = {&visitor};
  walkTreeShared(fs, root, one);
}

}  // namespace fcl
