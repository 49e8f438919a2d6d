/*
 * Turns the program's arguments into the options of a run, or into a text and an exit status.
 * takeCommandLine leads: parseCommandLine reads the arguments against the kOptions table into a
 * CommandLine, then resolveCommandLine makes its paths absolute and checks the root. Parsing asks
 * nothing of the file system or the process, so a bad option is settled before a path is looked
 * at. Problems travel as text in a Result, and usageErrorText gives them their printed form.
 */
#include "run/command_line.h"

#include <algorithm>
#include <vector>

#include "discovery/executable_path.h"
#include "os/paths.h"
#include "log/line_escape.h"

#ifndef FCL_VERSION
#error "FCL_VERSION comes from the CMake project's version"
#endif

namespace fcl {

namespace {

constexpr std::string_view kProgram = "flutter-cocos-link";

// A new option needs an id here, a row in kOptions, a case in apply and a line in usageText. A
// value option without a case would reach the end of apply with no target to write to.
enum class OptionId { Help, Version, Root, Flutter, Xcodeproj, DryRun, Format, Embed, Frameworks };

struct OptionSpec {
  std::string_view name;  // the long name, without "--"
  char shortName;         // '\0' when there is none
  bool takesValue;
  OptionId id;
};

// The lookups and suggestion walk this table from the top, and suggestion keeps the first of two
// equally near names, so the order of the rows can decide a hint. The rows live as long as the
// program, so a pointer to one stays valid.
constexpr OptionSpec kOptions[] = {
    {"help", 'h', false, OptionId::Help},
    {"version", 'V', false, OptionId::Version},
    {"root", '\0', true, OptionId::Root},
    {"flutter", '\0', true, OptionId::Flutter},
    {"xcodeproj", '\0', true, OptionId::Xcodeproj},
    {"dry-run", 'n', false, OptionId::DryRun},
    {"format", '\0', true, OptionId::Format},
    {"embed", '\0', false, OptionId::Embed},
    {"frameworks", '\0', true, OptionId::Frameworks},
};

// The forms the project file can be written in, by their --format name.
struct FormatName {
  std::string_view name;
  ProjectFileForm form;
};
constexpr FormatName kFormats[] = {{"xml", ProjectFileForm::Xml}, {"xcode", ProjectFileForm::Xcode}};

const OptionSpec* findLong(std::string_view name) {
  for (const OptionSpec& spec : kOptions) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

const OptionSpec* findShort(char name) {
  for (const OptionSpec& spec : kOptions) {
    if (spec.shortName != '\0' && spec.shortName == name) return &spec;
  }
  return nullptr;
}

// Adds the quotes but escapes nothing; usageErrorText escapes the whole problem when it is
// printed.
std::string quoted(std::string_view text) {
  std::string q = "'";
  q.append(text);
  q += '\'';
  return q;
}

std::string optionName(const OptionSpec& spec) {
  std::string name = "--";
  name.append(spec.name);
  return name;
}

const FormatName* findFormat(std::string_view name) {
  for (const FormatName& known : kFormats) {
    if (known.name == name) return &known;
  }
  return nullptr;
}

std::string knownFormats() {
  std::string list;
  for (const FormatName& known : kFormats) {
    if (!list.empty()) list += ", ";
    list.append(known.name);
  }
  return list;
}

// Stores one option's value; a later value replaces an earlier one. Returns
// the problem, or "".
std::string apply(CommandLine& line, const OptionSpec& spec, std::string_view value) {
  std::string* target = nullptr;
  switch (spec.id) {
    case OptionId::Help:
      line.action = CommandAction::Help;
      return {};
    case OptionId::Version:
      // Help outranks version in either order: -V does not replace a Help already stored, while -h
      // replaces a Version.
      if (line.action == CommandAction::Run) line.action = CommandAction::Version;
      return {};
    case OptionId::DryRun:
      line.dryRun = true;
      return {};
    case OptionId::Embed:
      line.embed = true;
      return {};
    case OptionId::Frameworks:
      line.embed = true;
      target = &line.frameworks;
      break;
    case OptionId::Root:
      target = &line.root;
      break;
    case OptionId::Flutter:
      target = &line.flutter;
      break;
    case OptionId::Xcodeproj:
      target = &line.xcodeproj;
      break;
    case OptionId::Format:
      if (findFormat(value) == nullptr) {
        return "unknown format " + quoted(value) + " for --format (known: " + knownFormats() + ")";
      }
      line.format = std::string(value);
      return {};
  }
  // An empty path means "not given" in CommandLine, so "--root=" must be refused here or it would
  // pass for no option at all.
  if (value.empty()) return "option " + optionName(spec) + " needs a value that is not empty";
  *target = std::string(value);
  return {};
}

// Edits (insertions, deletions, substitutions, swaps of two neighbours) that
// turn a into b.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // Three rows of the usual table: two back, one back, this one.
  std::vector<std::size_t> rows[3];
  for (auto& row : rows) row.assign(b.size() + 1, 0);
  // The row for an empty a: j insertions make the first j characters of b. It is also the answer
  // when a is empty, as the loop below then does not run.
  for (std::size_t j = 0; j <= b.size(); ++j) rows[1][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::vector<std::size_t>& row = rows[2];
    const std::vector<std::size_t>& up = rows[1];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({up[j] + 1, row[j - 1] + 1, up[j - 1] + change});
      // A swap of neighbours counts as one edit, taken from two rows back. For "hepl" and "help"
      // at i = 4, j = 4 the last two characters are crossed, so the cell is the 0 for "he" and
      // "he" plus 1; without this step it would be 2. The test i > 1 is needed because rows[0]
      // holds no real row in the first round.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], rows[0][j - 2] + 1);
      }
    }
    // The two swaps turn the rows round: one back becomes two back, this one becomes one back, and
    // the oldest is free to be overwritten. The finished row thus ends up in rows[1], where the
    // return reads it.
    std::swap(rows[0], rows[1]);
    std::swap(rows[1], rows[2]);
  }
  return rows[1][b.size()];
}

// The known long option an unknown name was probably meant as: the only one
// it begins, else the nearest within two edits (the first of equals); "" when none.
std::string suggestion(std::string_view name) {
  const OptionSpec* prefixOf = nullptr;
  int prefixes = 0;
  const OptionSpec* nearest = nullptr;
  // One more than the largest distance accepted; the strict comparison below also keeps the first
  // of equals.
  std::size_t nearestDistance = 3;
  for (const OptionSpec& spec : kOptions) {
    // An empty name, as from "--=x", begins every option and must not count as a prefix.
    if (!name.empty() && spec.name.starts_with(name)) {
      prefixOf = &spec;
      ++prefixes;
    }
    const std::size_t distance = editDistance(name, spec.name);
    if (distance < nearestDistance) {
      nearest = &spec;
      nearestDistance = distance;
    }
  }
  // A sole prefix wins over a nearer name: "fl" gives --flutter. "f" begins flutter, format and
  // frameworks and is more than two edits from each option, so it gives no suggestion.
  if (prefixes == 1) return optionName(*prefixOf);
  return nearest != nullptr ? optionName(*nearest) : std::string();
}

// The path made absolute against the working folder, and cleaned.
Result<std::string> absolutePath(std::string_view option, const std::string& path,
                                 Process& process) {
  if (path.empty() || path.front() == '/') return {cleanPath(path), {}};
  Result<std::string> cwd = process.workingFolder();
  if (!cwd.ok()) {
    std::string problem(option);
    problem += ": cannot make " + quoted(path) + " absolute: " + cwd.error;
    return {{}, problem};
  }
  return {joinPath(cwd.value, path), {}};
}

}  // namespace

Result<CommandLine> parseCommandLine(std::span<const std::string_view> args) {
  CommandLine line;
  std::string problem;  // the first one; the rest of the list is still read for -h
  std::string hint;     // the first problem's suggestion
  bool helpAsked = false;
  // Text and suggestion are stored together, so a hint from a later unknown option cannot end up
  // beside an earlier problem.
  auto note = [&problem, &hint](std::string text, std::string suggested = {}) {
    if (!problem.empty()) return;
    problem = std::move(text);
    hint = std::move(suggested);
  };
  // One option with its value, if it takes one: `inline` is a value given in
  // the same argument (after "=", or the rest of a bundle of short options).
  auto take = [&](const OptionSpec& spec, std::size_t& k, std::string_view inlineValue,
                  bool hasInline) {
    // "--help=x" is not a request for help; it is reported as an option that takes no value.
    if (spec.id == OptionId::Help && !hasInline) helpAsked = true;
    if (!spec.takesValue && hasInline) {
      note("option " + optionName(spec) + " takes no value");
      return;
    }
    std::string_view value = inlineValue;
    if (spec.takesValue && !hasInline) {
      // k is left alone when the next argument begins with "-", so that argument is still read as
      // an option: "--root -h" notes a missing value and then gives help.
      if (k + 1 == args.size() || args[k + 1].starts_with("-")) {
        note("option " + optionName(spec) + " needs a value");
        return;
      }
      // Moves the caller's index too, so the loop does not read the value again as an argument.
      value = args[++k];
    }
    std::string applied = apply(line, spec, value);
    if (!applied.empty()) note(std::move(applied));
  };
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string_view arg = args[k];
    if (arg == "--") {
      // Whatever follows is positional, and the tool takes no positional arguments.
      if (k + 1 < args.size()) note("unexpected argument " + quoted(args[k + 1]));
      break;
    }
    if (arg.starts_with("--")) {
      std::string_view name = arg.substr(2);
      std::string_view value;
      // The split is at the first "=", so "--root=a=b" gives the value "a=b".
      const std::size_t eq = name.find('=');
      if (eq != std::string_view::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      const OptionSpec* spec = findLong(name);
      if (spec == nullptr) {
        note("unknown option " + quoted(arg.substr(0, 2 + name.size())), suggestion(name));
        continue;
      }
      // Whether "=" was there is passed apart from the value, so that "--root=" counts as an empty
      // value and does not take the next argument.
      take(*spec, k, value, eq != std::string_view::npos);
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Short options, one or several bundled (-nh is -n -h); one that takes a
      // value takes the rest of the bundle, or else the next argument.
      for (std::size_t at = 1; at < arg.size(); ++at) {
        const OptionSpec* spec = findShort(arg[at]);
        if (spec == nullptr) {
          note("unknown option " + quoted(std::string("-") + arg[at]));
          continue;
        }
        const std::string_view rest = arg.substr(at + 1);
        const bool valueInline = spec->takesValue && !rest.empty();
        take(*spec, k, rest, valueInline);
        if (spec->takesValue) break;
      }
    } else {
      note("unexpected argument " + quoted(arg));
    }
  }
  if (helpAsked) {
    // A fresh value, so nothing read from the other options goes out with the help request. This
    // comes before the problem is looked at, which is what lets help win.
    CommandLine help;
    help.action = CommandAction::Help;
    return {std::move(help), {}};
  }
  if (!problem.empty()) {
    CommandLine failed;
    failed.didYouMean = std::move(hint);
    return {std::move(failed), std::move(problem)};
  }
  return {std::move(line), {}};
}

Result<RunOptions> resolveCommandLine(const CommandLine& line, FileSystem& fs, Process& process) {
  RunOptions options;
  options.dryRun = line.dryRun;
  options.embed = line.embed;
  const FormatName* format = findFormat(line.format);
  if (format == nullptr) return {{}, "unknown format " + quoted(line.format) + " for --format"};
  options.form = format->form;
  // The members are references: a row reads from the command line and writes straight into
  // options, so both must outlive the table.
  struct Given {
    std::string_view option;
    const std::string& path;
    std::string& into;
  };
  const Given given[] = {
      {"--root", line.root, options.given.rootDir},
      {"--flutter", line.flutter, options.given.flutterPath},
      {"--xcodeproj", line.xcodeproj, options.given.cocosProjPath},
      {"--frameworks", line.frameworks, options.frameworksDir},
  };
  for (const Given& g : given) {
    if (g.path.empty()) continue;
    Result<std::string> path = absolutePath(g.option, g.path, process);
    if (!path.ok()) return {{}, path.error};
    g.into = std::move(path.value);
  }
  if (!options.given.rootDir.empty()) {
    // Just the root is looked up here; the other paths go into the run unexamined.
    Result<EntryKind> kind = fs.examine(options.given.rootDir);
    if (!kind.ok()) return {{}, "--root: " + kind.error};
    if (kind.value != EntryKind::Folder) {
      return {{}, "--root: " + options.given.rootDir + " is not a folder"};
    }
  }
  return {std::move(options), {}};
}

std::string usageText() {
  // A raw string, printed with its line breaks and blanks as they stand. The text must not hold a
  // closing parenthesis directly followed by a double quote, which would end it.
  return R"(Usage: flutter-cocos-link [options]

Wires the iOS build output of a Flutter project into the Xcode project of a
Cocos native build. It searches the root folder for a Flutter project (a
pubspec.yaml) and a Cocos Xcode project (a .xcodeproj under a jsb-default
folder), asks for whichever it cannot find, and rewrites that project's
project.pbxproj as an XML property list: every build configuration gets
FRAMEWORK_SEARCH_PATHS (the Flutter project's build/ios/Release-iphoneos/**),
LD_RUNPATH_SEARCH_PATHS and CLANG_ENABLE_MODULES = YES, replacing what was
there, and every build file of AppController.mm gets -fobjc-arc as its only
compiler flag. With --embed it also links the Flutter frameworks that
"flutter build ios-framework" wrote into every iOS application target, and
embeds the dynamic ones, per build configuration.

The root is the working folder when the tool is started by its bare name
(found through the search path, as in "flutter-cocos-link -n"), and the folder
that holds this executable when it is started by a path ("./flutter-cocos-link",
a double-click); --root names another.

Options:
  -h, --help            show this text and exit
  -V, --version         show the version and exit
      --root DIR        search under DIR (see the root above)
      --flutter DIR     use DIR as the Flutter project: no search, no dialog
      --xcodeproj PATH  use PATH as the Cocos .xcodeproj: no search, no dialog
  -n, --dry-run         show what would change; leave the project file alone
      --format FORM     write the project file as FORM: xml (the default), or
                        xcode (the text layout Xcode itself writes, so version
                        control shows only the changed lines)
      --embed           also link and embed the frameworks of the Flutter
                        project's build/ios/framework (run "flutter build
                        ios-framework" first, and again after adding a plugin)
      --frameworks DIR  the same with the frameworks in DIR (the --output of
                        flutter build ios-framework); implies --embed

Paths are taken relative to the working folder. Short options can be bundled
(-nh). An option given twice takes its last value. A value that begins with
"-" is given as --option=VALUE. "--" ends the options.

Every run writes its log to /tmp/flutter_tool_log.txt, emptied at the start
(--help, --version and a usage error leave it alone).
A failed run given options or started by bare name also says why on standard error.
Exit status: 0 done, 1 failed (the log's last line says why), 2 usage error.
)";
}

std::string versionText() {
  std::string text(kProgram);
  // Neighbouring literals are joined when compiling, so FCL_VERSION must be a string literal.
  text += " " FCL_VERSION "\n";
  return text;
}

std::string usageErrorText(std::string_view problem, std::string_view didYouMean) {
  std::string text(kProgram);
  text += ": ";
  // The problem quotes the arguments, which may hold anything.
  appendEscaped(text, problem);
  text += " (see ";
  text.append(kProgram);
  text += " --help)\n";
  if (!didYouMean.empty()) {
    text.append(kProgram);
    text += ": did you mean " + quoted(didYouMean) + "?\n";
  }
  return text;
}

RunOptions takeCommandLine(std::span<const std::string_view> args, std::string_view startName,
                           FileSystem& fs, Process& process, StandardOutput& out,
                           StandardOutput& err) {
  // With no arguments, the start name alone decides whether a fatal stop is also written to
  // standard error.
  if (args.empty()) {
    RunOptions defaults;
    defaults.startName = std::string(startName);
    defaults.fromCommandLine = startedByBareName(startName);
    return defaults;
  }
  Result<CommandLine> parsed = parseCommandLine(args);
  // The code below counts on exit not returning: a failed parse holds the action Run and would
  // otherwise go on as an ordinary run.
  if (!parsed.ok()) {
    err.write(usageErrorText(parsed.error, parsed.value.didYouMean));
    process.exit(2);
  }
  if (parsed.value.action != CommandAction::Run) {
    out.write(parsed.value.action == CommandAction::Help ? usageText() : versionText());
    process.exit(0);
  }
  Result<RunOptions> resolved = resolveCommandLine(parsed.value, fs, process);
  if (!resolved.ok()) {
    err.write(usageErrorText(resolved.error));
    process.exit(2);
  }
  resolved.value.startName = std::string(startName);
  resolved.value.fromCommandLine = true;
  // The move is spelled out because a member of a local is not moved from on return by itself; it
  // would be copied.
  return std::move(resolved.value);
}

}  // namespace fcl
