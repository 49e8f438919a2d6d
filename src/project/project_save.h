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
  // An error opening or locking the folder that is no refusal: the save
  // stops with it, the project file untouched.
  int failure = 0;
};

// The hidden name of a new project file being written in the folder:
// "." + fileName + ".flutter-cocos-link-" + 16 hex digits + ".tmp".
std::string temporaryNameFor(std::string_view fileName, std::string_view token);
bool isTemporaryNameFor(std::string_view entry, std::string_view fileName);

// Where the in-place write keeps a copy of the old bytes until the new ones
// are flushed: "<cache>/flutter-cocos-link/recovery".
std::string recoveryFolderIn(std::string_view cacheFolder);
// The start of the names of one project file's recovery copies:
// "<folder's name>-<16 hex digits of the file's path>-"; a copy adds 16 hex
// digits of its own and ".pbxproj".
std::string recoveryPrefixFor(std::string_view folderPath, std::string_view fileName);

// First names, in one warning line each, the recovery copies of this
// project file that stopped runs left in the cache folder (never removing
// them). Then opens the project file's folder and takes its lock, waiting up
// to 10 s for another run to let go; past that, a fatal stop "❌ Failed to
// lock .xcodeproj:" + "lock <folder>: another run is updating it". Once
// locked, removes new files that killed runs left behind. A folder that is
// missing or refused, or a lock the file system refuses, is passed over
// silently (the save then locks the project file itself, and the load
// reports a missing project); any other failure is kept in `failure` for
// the save. A link whose target is too long to resolve gives no folder: the
// file is then known by the path and the open file alone.
ProjectFolder openProjectFolder(RunLog& log, FileSystem& fs, Process& process, Clock& clock,
                                const std::string& pbxprojPath);

// Gives the folder back (and with it the lock).
void closeProjectFolder(FileSystem& fs, ProjectFolder& folder);

// Writes the document in `form` over the project file so that, stopped at
// any instant, the file holds the old bytes or the new ones (or, written in
// place and killed or cut off mid-write, a recovery copy holds the old ones),
// and returns the project file still open for writing.
//
// The file is opened for writing first, without creating or truncating it:
// "❌ Failed to open .pbxproj for writing:" + the open error when it may not
// be written. Where the folder is not locked, the open file is locked, as
// the folder would be. The document then goes into a new file beside it,
// which gets the file's owner, group, mode, attributes and access control
// list (read back, and the list removed where the file has none), is
// flushed, and takes the file's place by a rename; the folder is flushed
// after. Where the system refuses that way (see refusedSoWriteInPlace; also
// no folder, a folder that keeps its entries, more than one hard link, an
// owner or mode that comes out different), the document is written in
// place: room claimed first, a recovery copy of the old bytes written and
// flushed, every signal held, the file's bytes compared with those loaded,
// the new bytes written and flushed, the path looked at once more, the copy
// removed, signals released; the old bytes put back on any failure. Any
// other error is the write stop, the new file removed and the project file
// untouched. Before the file changes, it must be the file the load read, by
// the path, by its entry in the folder, and through the open file; else the
// run stops: "❌ Failed to write plist:" + "write <path>: changed during the
// run, not written". Other failures: "❌ Failed to write plist:" + "write
// <path>: <description>".
FileHandle saveProjectFile(RunLog& log, FileSystem& fs, Process& process, Clock& clock,
                           const ProjectDocument& doc, const ProjectFolder& folder,
                           ProjectFileForm form = ProjectFileForm::Xml);

}  // namespace fcl
