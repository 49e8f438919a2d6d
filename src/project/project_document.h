// The project file as loaded: the tree that load makes, patch changes in
// place and save writes back.
#pragma once

#include "os/system.h"
#include "plist/plist.h"

namespace fcl {

// The loaded project file: its root dictionary and the storage it lives in.
// `storage.source` holds the file's original bytes until the run ends.
struct ProjectDocument {
  PlistStorage storage;
  PlistValue root;  // always a Dict
  // The file as the load found it, so the save can tell whether someone else
  // changed it since.
  FileIdentity identity;
};

}  // namespace fcl
