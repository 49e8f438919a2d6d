#include "prompts/osascript_dialogs.h"

#include <array>
#include <cstdint>

#include "os/utf8.h"

namespace fcl {

namespace {

constexpr std::array<bool, 256> makeKeptRaw() {
  std::array<bool, 256> kept{};
  for (int c = '0'; c <= '9'; ++c) kept[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) kept[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) kept[c] = true;
  for (char c : std::string_view(" .,:;!?-_()~@#%+=")) kept[static_cast<unsigned char>(c)] = true;
  return kept;
}
constexpr std::array<bool, 256> kKeptRaw = makeKeptRaw();

// Decodes one code point at `i` and advances past it; a byte that starts no
// well-formed sequence yields U+FFFD for itself alone.
std::uint32_t nextCodePoint(std::string_view s, std::size_t& i) {
  char32_t cp = kReplacementCharacter;
  const std::size_t length = decodeUtf8(s, i, cp);
  i += length == 0 ? 1 : length;
  return cp;
}

void appendEscape(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// The part every script shares: the runner is brought to the front first, so
// the dialog shows above other windows; the user's cancel (-128) exits with
// status 1, any other error is written to the error output with status 2.
std::string scriptAround(std::string_view dialogCall) {
  std::string script =
      "ObjC.import(\"Foundation\");\n"
      "ObjC.import(\"stdlib\");\n"
      "function run() {\n"
      "  try {\n"
      "    var app = Application.currentApplication();\n"
      "    app.includeStandardAdditions = true;\n"
      "    app.activate();\n"
      "    return ";
  script.append(dialogCall);
  script +=
      ";\n"
      "  } catch (e) {\n"
      "    if (e.errorNumber === -128) $.exit(1);\n"
      "    var text = String(e) + \"\\n\";\n"
      "    $.NSFileHandle.fileHandleWithStandardError.writeData(\n"
      "        $(text).dataUsingEncoding($.NSUTF8StringEncoding));\n"
      "    $.exit(2);\n"
      "  }\n"
      "}\n";
  return script;
}

}  // namespace

std::string javaScriptStringLiteral(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (kKeptRaw[c]) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::uint32_t cp = nextCodePoint(utf8, i);
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      appendEscape(out, 0xD800 + (cp >> 10));
      appendEscape(out, 0xDC00 + (cp & 0x3FF));
    } else {
      appendEscape(out, cp);
    }
  }
  out += '"';
  return out;
}

std::string textEntryScript(std::string_view prompt) {
  return scriptAround("app.displayDialog(" + javaScriptStringLiteral(prompt) +
                      ", {defaultAnswer: \"\"}).textReturned");
}

std::string chooserScript(std::string_view title, bool folderMode) {
  // A package (a .xcodeproj among them) is one file to the folder chooser
  // unless it is told to show package contents; then it can be chosen.
  const std::string options = "{withPrompt: " + javaScriptStringLiteral(title) +
                              (folderMode ? ", showingPackageContents: true}" : "}");
  return scriptAround(std::string(folderMode ? "app.chooseFolder(" : "app.chooseFile(") +
                      options + ").toString()");
}

Result<std::string> OsascriptDialogs::askText(const std::string& prompt) {
  return dialogResult(runner_.run("osascript", {"-l", "JavaScript"}, textEntryScript(prompt)));
}

Result<std::string> OsascriptDialogs::askPath(const std::string& title,
                                              const std::vector<PathFilter>&, bool folderMode) {
  return dialogResult(
      runner_.run("osascript", {"-l", "JavaScript"}, chooserScript(title, folderMode)));
}

}  // namespace fcl
