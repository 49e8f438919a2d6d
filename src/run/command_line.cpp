#include "run/command_line.h"

#include "discovery/paths.h"
#include "log/line_escape.h"

#ifndef FCL_VERSION
#error "FCL_VERSION comes from the CMake project's version"
#endif

namespace fcl {

namespace {

constexpr std::string_view kProgram = "flutter-cocos-link";

enum class OptionId { Help, Version, Root, Flutter, Xcodeproj, DryRun, Format };

struct OptionSpec {
  std::string_view name;  // the long name, without "--"
  char shortName;         // '\0' when there is none
  bool takesValue;
  OptionId id;
};

constexpr OptionSpec kOptions[] = {
    {"help", 'h', false, OptionId::Help},           {"version", '\0', false, OptionId::Version},
    {"root", '\0', true, OptionId::Root},           {"flutter", '\0', true, OptionId::Flutter},
    {"xcodeproj", '\0', true, OptionId::Xcodeproj}, {"dry-run", 'n', false, OptionId::DryRun},
    {"format", '\0', true, OptionId::Format},
};

// The forms the project file can be written in, by their --format name.
constexpr std::string_view kFormats[] = {"xml"};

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

bool isKnownFormat(std::string_view form) {
  for (std::string_view known : kFormats) {
    if (known == form) return true;
  }
  return false;
}

std::string knownFormats() {
  std::string list;
  for (std::string_view known : kFormats) {
    if (!list.empty()) list += ", ";
    list.append(known);
  }
  return list;
}

// Stores one option's value; returns the problem, or "".
std::string apply(CommandLine& line, const OptionSpec& spec, std::string_view value,
                  bool& formatSeen) {
  std::string* target = nullptr;
  switch (spec.id) {
    case OptionId::Help:
      line.action = CommandAction::Help;
      return {};
    case OptionId::Version:
      if (line.action == CommandAction::Run) line.action = CommandAction::Version;
      return {};
    case OptionId::DryRun:
      line.dryRun = true;
      return {};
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
      if (formatSeen) return "option " + optionName(spec) + " given more than once";
      formatSeen = true;
      if (!isKnownFormat(value)) {
        return "unknown format " + quoted(value) + " for --format (known: " + knownFormats() + ")";
      }
      line.format = std::string(value);
      return {};
  }
  if (value.empty()) return "option " + optionName(spec) + " needs a value that is not empty";
  if (!target->empty()) return "option " + optionName(spec) + " given more than once";
  *target = std::string(value);
  return {};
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
  bool helpAsked = false;
  bool formatSeen = false;
  auto note = [&problem](std::string text) {
    if (problem.empty()) problem = std::move(text);
  };
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string_view arg = args[k];
    if (arg == "--") {
      // Whatever follows is positional, and the tool takes no positional arguments.
      if (k + 1 < args.size()) note("unexpected argument " + quoted(args[k + 1]));
      break;
    }
    const OptionSpec* spec = nullptr;
    std::string_view value;
    bool hasValue = false;
    if (arg.starts_with("--")) {
      std::string_view name = arg.substr(2);
      if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        hasValue = true;
      }
      spec = findLong(name);
    } else if (arg.size() == 2 && arg[0] == '-') {
      spec = findShort(arg[1]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      note("unknown option " + quoted(arg));
      continue;
    } else {
      note("unexpected argument " + quoted(arg));
      continue;
    }
    if (spec == nullptr) {
      note("unknown option " + quoted(hasValue ? arg.substr(0, arg.find('=')) : arg));
      continue;
    }
    if (spec->id == OptionId::Help && !hasValue) helpAsked = true;
    if (!spec->takesValue && hasValue) {
      note("option " + optionName(*spec) + " takes no value");
      continue;
    }
    if (spec->takesValue && !hasValue) {
      if (k + 1 == args.size() || args[k + 1].starts_with("-")) {
        note("option " + optionName(*spec) + " needs a value");
        continue;
      }
      value = args[++k];
    }
    std::string applied = apply(line, *spec, value, formatSeen);
    if (!applied.empty()) note(std::move(applied));
  }
  if (helpAsked) {
    CommandLine help;
    help.action = CommandAction::Help;
    return {std::move(help), {}};
  }
  if (!problem.empty()) return {{}, std::move(problem)};
  return {std::move(line), {}};
}

Result<RunOptions> resolveCommandLine(const CommandLine& line, FileSystem& fs, Process& process) {
  RunOptions options;
  options.dryRun = line.dryRun;
  struct Given {
    std::string_view option;
    const std::string& path;
    std::string& into;
  };
  const Given given[] = {
      {"--root", line.root, options.given.rootDir},
      {"--flutter", line.flutter, options.given.flutterPath},
      {"--xcodeproj", line.xcodeproj, options.given.cocosProjPath},
  };
  for (const Given& g : given) {
    if (g.path.empty()) continue;
    Result<std::string> path = absolutePath(g.option, g.path, process);
    if (!path.ok()) return {{}, path.error};
    g.into = std::move(path.value);
  }
  if (!options.given.rootDir.empty()) {
    Result<EntryKind> kind = fs.examine(options.given.rootDir);
    if (!kind.ok()) return {{}, "--root: " + kind.error};
    if (kind.value != EntryKind::Folder) {
      return {{}, "--root: " + options.given.rootDir + " is not a folder"};
    }
  }
  return {std::move(options), {}};
}

std::string usageText() {
  return R"(Usage: flutter-cocos-link [options]

Wires the iOS build output of a Flutter project into the Xcode project of a
Cocos native build. It searches the folder that holds this executable for a
Flutter project (a pubspec.yaml) and a Cocos Xcode project (a .xcodeproj under
a jsb-default folder), asks for whichever it cannot find, and rewrites that
project's project.pbxproj as an XML property list: every build configuration
gets FRAMEWORK_SEARCH_PATHS (the Flutter project's build/ios/Release-iphoneos/**),
LD_RUNPATH_SEARCH_PATHS and CLANG_ENABLE_MODULES = YES, replacing what was
there, and every build file of AppController.mm gets -fobjc-arc as its only
compiler flag.

Options:
  -h, --help            show this text and exit
      --version         show the version and exit
      --root DIR        search under DIR instead of the executable's folder
      --flutter DIR     use DIR as the Flutter project: no search, no dialog
      --xcodeproj PATH  use PATH as the Cocos .xcodeproj: no search, no dialog
  -n, --dry-run         show what would change; leave the project file alone
      --format FORM     write the project file as FORM: xml (the default)

Paths are taken relative to the working folder. A value that begins with "-"
is given as --option=VALUE. "--" ends the options.

Every run writes its log to /tmp/flutter_tool_log.txt, emptied at the start
(--help, --version and a usage error leave it alone).
Exit status: 0 done, 1 failed (the log's last line says why), 2 usage error.
)";
}

std::string versionText() {
  std::string text(kProgram);
  text += " " FCL_VERSION "\n";
  return text;
}

std::string usageErrorText(std::string_view problem) {
  std::string text(kProgram);
  text += ": ";
  // The problem quotes the arguments, which may hold anything.
  appendEscaped(text, problem);
  text += " (see ";
  text.append(kProgram);
  text += " --help)\n";
  return text;
}

RunOptions takeCommandLine(std::span<const std::string_view> args, FileSystem& fs, Process& process,
                           StandardOutput& out, StandardOutput& err) {
  if (args.empty()) return {};
  Result<CommandLine> parsed = parseCommandLine(args);
  if (!parsed.ok()) {
    err.write(usageErrorText(parsed.error));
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
  return std::move(resolved.value);
}

}  // namespace fcl
