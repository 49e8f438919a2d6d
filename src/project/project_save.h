// Saving the patched document back over the project file.
#pragma once

#include <string>

#include "log/run_log.h"
#include "os/system.h"
#include "project/project_document.h"

namespace fcl {

// The form the project file is written in: an XML property list, or the text
// layout Xcode itself writes.
enum class ProjectFileForm { Xml, Xcode };

// The folder that holds the project file (for a symbolic link, the folder of
// the file it leads to), held open and locked from before the load until the
// process ends, so that two runs on one project take turns.
struct ProjectFolder {
  std::string pbxprojPath;  // the path as given, named in every message
  std::string folderPath;   // the folder that holds the file replaced
  std::string fileName;     // the file's name in that folder
  FolderHandle folder = kNoFolder;
  bool locked = false;
};

// The hidden name of a new project file being written in the folder:
// "." + fileName + ".flutter-cocos-link-" + 16 hex digits + ".tmp".
std::string temporaryNameFor(std::string_view fileName, std::string_view token);
bool isTemporaryNameFor(std::string_view entry, std::string_view fileName);

// Opens the project file's folder and takes its lock, waiting up to 10 s for
// another run to let go; past that, a fatal stop "❌ Failed to lock
// .xcodeproj:" + "lock <folder>: another run is updating it". Once locked,
// removes new files that killed runs left behind. A folder that cannot be
// opened, or a lock the file system refuses, is passed over silently: the
// save then works without it (and the load reports a missing project).
ProjectFolder openProjectFolder(RunLog& log, FileSystem& fs, Clock& clock,
                                const std::string& pbxprojPath);

// Gives the folder back (and with it the lock).
void closeProjectFolder(FileSystem& fs, ProjectFolder& folder);

// Writes the document in `form` over the project file so that, stopped at
// any instant, the file holds the old bytes or the new ones, and returns the
// project file still open for writing.
//
// The file is opened for writing first, without creating or truncating it:
// "❌ Failed to open .pbxproj for writing:" + the open error when it may not
// be written. The document then goes into a new file beside it, which gets
// the file's owner, group, mode, attributes and access control list (read
// back, and the list removed where the file has none), is flushed, and takes
// the file's place by a rename; the folder is flushed after. Where the
// system refuses that way (see refusedSoWriteInPlace; also a folder that
// cannot be opened, more than one hard link, an owner or mode that comes out
// different), the document is written in place: room claimed first, signals
// held back from the last look at the file until the bytes are flushed, the
// bytes that were read put back on any failure. Any other error is the
// write stop, the new file removed and the project file untouched. Before
// the file changes, it must be the file the load read, by the path, by its
// entry in the folder, and through the open file; else the run stops:
// "❌ Failed to write plist:" + "write <path>: changed during the run, not
// written". Other failures: "❌ Failed to write plist:" + "write <path>:
// <description>".
FileHandle saveProjectFile(RunLog& log, FileSystem& fs, Process& process,
                           const ProjectDocument& doc, const ProjectFolder& folder,
                           ProjectFileForm form = ProjectFileForm::Xml);

}  // namespace fcl
