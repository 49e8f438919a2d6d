/*
 * Turns a dialog request into an argument list for zenity or kdialog, starts the program through
 * the runner with empty standard input, and leaves it to dialogResult to read the exit status and
 * output as an answer or an error. The argument builders depend only on their parameters, so what
 * sets the two programs apart is settled there.
 */
#include "prompts/desktop_dialogs.h"

namespace fcl {

namespace {

std::string joinedPatterns(const PathFilter& filter) {
  std::string text;
  for (const std::string& p : filter.patterns) {
    if (!text.empty()) text += ' ';
    text += p;
  }
  return text;
}

}  // namespace

const char* programName(DesktopProgram program) {
  return program == DesktopProgram::Zenity ? "zenity" : "kdialog";
}

std::string markupEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersand of an entity just written is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<std::string> textEntryArguments(DesktopProgram program, std::string_view prompt) {
  if (program == DesktopProgram::Zenity) return {"--entry", "--text=" + markupEscaped(prompt)};
  return {"--inputbox", std::string(prompt)};
}

std::vector<std::string> chooserArguments(DesktopProgram program, std::string_view title,
                                          const std::vector<PathFilter>& filters, bool folderMode) {
  std::vector<std::string> args;
  if (program == DesktopProgram::Zenity) {
    args.push_back("--file-selection");
    if (folderMode) args.push_back("--directory");
    args.push_back("--title=" + std::string(title));
    if (!folderMode) {
      for (const PathFilter& f : filters)
        args.push_back("--file-filter=" + f.name + " | " + joinedPatterns(f));
    }
    return args;
  }
  args = {"--title", std::string(title)};
  if (folderMode) {
    args.push_back("--getexistingdirectory");
    return args;
  }
  args.push_back("--getopenfilename");
  // The start folder goes by position: without it kdialog would take the filter text for the
  // folder.
  args.push_back(".");
  std::string filterText;
  // Filters are parted by line feeds: patterns "*.a" and "*.b" named "Libs" give "*.a *.b|Libs".
  for (const PathFilter& f : filters) {
    if (!filterText.empty()) filterText += '\n';
    filterText += joinedPatterns(f) + "|" + f.name;
  }
  if (!filterText.empty()) args.push_back(filterText);
  return args;
}

Result<std::string> DesktopDialogs::askText(const std::string& prompt) {
  return dialogResult(runner_.run(programPath_, textEntryArguments(program_, prompt), {}));
}

Result<std::string> DesktopDialogs::askPath(const std::string& title,
                                            const std::vector<PathFilter>& filters,
                                            bool folderMode) {
  return dialogResult(
      runner_.run(programPath_, chooserArguments(program_, title, filters, folderMode), {}));
}

}  // namespace fcl
