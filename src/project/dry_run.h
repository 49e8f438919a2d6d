// The dry run: what the patch would change in the project file, told as text
// instead of being saved.
#pragma once

#include <string>
#include <string_view>

#include "plist/plist.h"

namespace fcl {

// The report of the changes between two project roots, the tree as loaded and
// the same tree patched. One block per build configuration whose build settings
// differ (its name, its owner, each changed setting's old and new value) and
// per build file whose "settings" differ, then a count line; "Nothing would
// change" when they agree, followed by a note that the file is still rewritten
// when `rewrittenAnyway`. Values are shown on one line in the text form's
// notation; every line ends with a line feed, and names and values carry the
// escapes of appendEscaped, so none of them can break a line.
std::string dryRunReport(const PlistValue& before, const PlistValue& after, bool rewrittenAnyway);

// A value on one line in the text form's notation: a string bare when it is
// made only of letters, digits and "_$/.:", else quoted with "\"" and "\\"
// escaped and the escapes of appendEscaped; arrays as "(a, b)", dictionaries
// as "{key = value; }", other kinds in the "<*I5>" notation.
std::string oneLineText(const PlistValue& value);

// True when saving `root` as XML would write exactly `bytes`.
bool xmlSaveMatches(const PlistValue& root, std::string_view bytes);

}  // namespace fcl
