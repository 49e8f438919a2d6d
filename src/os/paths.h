// Lexical path rules of the tool. Paths are byte strings with "/" as the
// separator; nothing here consults the file system.
#pragma once

#include <string>
#include <string_view>

namespace fcl {

// Drops empty and "." elements, resolves ".." against the element before it
// (at the start of a rooted path it is dropped), keeps a leading "/"; "" and
// paths that clean to nothing give ".".
std::string cleanPath(std::string_view path);
// a + "/" + b, cleaned; b cleaned when a is empty; "" when both are empty.
std::string joinPath(std::string_view a, std::string_view b);
// The path up to and including its last "/", cleaned ("." when there is none).
std::string parentDir(std::string_view path);
// The path that leads from the folder `from` to `to`, both absolute: their
// common leading elements dropped, one ".." for each element left of `from`
// ("." when they are the same). Both are cleaned first.
std::string relativePath(std::string_view from, std::string_view to);

// The two halves of a path at its last "/", by text alone: nothing is cleaned,
// so a ".." stays as written (in a symbolic link's target it must be resolved
// by the system, not by text).
// What follows the last "/"; the whole path when there is none.
std::string_view lastElement(std::string_view path);
// What precedes the last "/": "." when there is none, "/" when it is the first byte.
std::string folderOf(std::string_view path);

}  // namespace fcl
