#!/usr/bin/env python3
"""Writes a large, realistic Xcode project file in the OpenStep text form.

The file is built from "modules": each one has source and header files with
their file references, build files, a group, build phases, a native target and
two build configurations with a configuration list, all in the sections and
layout Xcode itself writes (object identifiers of 24 hex digits followed by
/* comments */, quoted and unquoted strings, arrays with trailing commas).

The other shape, --shape targets, is an app of many targets: each has a group
of about fourteen subgroups holding some 250 files, of which six in ten are
built, and four phases (sources, frameworks, resources and a shell script);
at 50 MB that is some 81,000 build files, 132,000 file references, 7,700
groups and 530 targets.

--app-targets N makes only the first N module targets applications (the
others static libraries), as in a real game with one or two apps: the rows of
--embed, which wires every iOS application target.

--ids crafted makes identifiers whose two halves, high ^ (low << 17), all
combine to one number: a hash table that combines the halves so before mixing
them puts every identifier in one chain.

Usage: gen_project.py [--size-mb 50] [--shape modules|targets] [--ids random|crafted]
                      [--app-targets N] [--out /tmp/fcl-bench/project.pbxproj]
"""

import argparse
import os
import random

FILE_TYPES = [
    (".m", "sourcecode.c.objc", True),
    (".mm", "sourcecode.cpp.objcpp", True),
    (".swift", "sourcecode.swift", True),
    (".cpp", "sourcecode.cpp.cpp", True),
    (".h", "sourcecode.c.h", False),
    (".png", "image.png", False),
]

WORDS = ["App", "Controller", "View", "Model", "Network", "Cache", "Image", "Audio",
         "Scene", "Layer", "Sprite", "Physics", "Render", "Texture", "Script", "Bridge",
         "Manager", "Helper", "Utils", "Data", "Store", "Session", "Player", "Game"]

BUILD_SETTINGS_DEBUG = """\t\t\t\tALWAYS_SEARCH_USER_PATHS = NO;
\t\t\t\tCLANG_ANALYZER_NONNULL = YES;
\t\t\t\tCLANG_CXX_LANGUAGE_STANDARD = "gnu++17";
\t\t\t\tCLANG_CXX_LIBRARY = "libc++";
\t\t\t\tCLANG_ENABLE_MODULES = YES;
\t\t\t\tCLANG_ENABLE_OBJC_ARC = YES;
\t\t\t\tCLANG_WARN_BLOCK_CAPTURE_AUTORELEASING = YES;
\t\t\t\tCLANG_WARN_BOOL_CONVERSION = YES;
\t\t\t\tCLANG_WARN_COMMA = YES;
\t\t\t\tCLANG_WARN_DIRECT_OBJC_ISA_USAGE = YES_ERROR;
\t\t\t\tCLANG_WARN_OBJC_ROOT_CLASS = YES_ERROR;
\t\t\t\t"CODE_SIGN_IDENTITY[sdk=iphoneos*]" = "iPhone Developer";
\t\t\t\tCOPY_PHASE_STRIP = NO;
\t\t\t\tDEBUG_INFORMATION_FORMAT = dwarf;
\t\t\t\tENABLE_STRICT_OBJC_MSGSEND = YES;
\t\t\t\tENABLE_TESTABILITY = YES;
\t\t\t\tGCC_C_LANGUAGE_STANDARD = gnu99;
\t\t\t\tGCC_DYNAMIC_NO_PIC = NO;
\t\t\t\tGCC_OPTIMIZATION_LEVEL = 0;
\t\t\t\tGCC_PREPROCESSOR_DEFINITIONS = (
\t\t\t\t\t"DEBUG=1",
\t\t\t\t\t"COCOS2D_DEBUG=1",
\t\t\t\t\t"$(inherited)",
\t\t\t\t);
\t\t\t\tHEADER_SEARCH_PATHS = (
\t\t\t\t\t"$(inherited)",
\t\t\t\t\t"\\"$(SRCROOT)/../../cocos2d-x/cocos\\"",
\t\t\t\t\t"$(SRCROOT)/../../cocos2d-x/external/ios/include",
\t\t\t\t);
\t\t\t\tINFOPLIST_FILE = "%(name)s/Info.plist";
\t\t\t\tIPHONEOS_DEPLOYMENT_TARGET = 11.0;
\t\t\t\tLD_RUNPATH_SEARCH_PATHS = "$(inherited) @executable_path/Frameworks";
\t\t\t\tMTL_ENABLE_DEBUG_INFO = YES;
\t\t\t\tONLY_ACTIVE_ARCH = YES;
\t\t\t\tOTHER_LDFLAGS = (
\t\t\t\t\t"-ObjC",
\t\t\t\t\t"-lz",
\t\t\t\t);
\t\t\t\tPRODUCT_BUNDLE_IDENTIFIER = "org.example.%(name)s";
\t\t\t\tPRODUCT_NAME = "$(TARGET_NAME)";
\t\t\t\tSDKROOT = iphoneos;
\t\t\t\tTARGETED_DEVICE_FAMILY = "1,2";
"""

BUILD_SETTINGS_RELEASE = """\t\t\t\tALWAYS_SEARCH_USER_PATHS = NO;
\t\t\t\tCLANG_ENABLE_MODULES = YES;
\t\t\t\tCLANG_ENABLE_OBJC_ARC = YES;
\t\t\t\tCODE_SIGN_STYLE = Automatic;
\t\t\t\tCOPY_PHASE_STRIP = YES;
\t\t\t\tDEBUG_INFORMATION_FORMAT = "dwarf-with-dsym";
\t\t\t\tENABLE_NS_ASSERTIONS = NO;
\t\t\t\tGCC_PREPROCESSOR_DEFINITIONS = (
\t\t\t\t\t"NDEBUG=1",
\t\t\t\t\t"$(inherited)",
\t\t\t\t);
\t\t\t\tINFOPLIST_FILE = "%(name)s/Info.plist";
\t\t\t\tIPHONEOS_DEPLOYMENT_TARGET = 11.0;
\t\t\t\tPRODUCT_BUNDLE_IDENTIFIER = "org.example.%(name)s";
\t\t\t\tPRODUCT_NAME = "$(TARGET_NAME)";
\t\t\t\tSDKROOT = iphoneos;
\t\t\t\tVALIDATE_PRODUCT = YES;
"""


class Ids:
    def __init__(self, seed, crafted=False):
        self.rng = random.Random(seed)
        self.crafted = crafted
        self.count = 0

    def new(self):
        if not self.crafted:
            return "%024X" % self.rng.getrandbits(96)
        # An odd multiplier keeps the low halves distinct.
        self.count += 1
        low = (self.count * 2654435761) & 0xFFFFFFFF
        high = 0x5EED5EED5EED5EED ^ (low << 17)
        return "%016X%08X" % (high, low)


def quote(s):
    # Xcode leaves a string unquoted when it holds only these characters.
    safe = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$./")
    return s if s and all(c in safe for c in s) else '"%s"' % s


def write_project(out, sections, targets, root_children, ids, object_version=54):
    main_group, project, project_list = ids.new(), ids.new(), ids.new()
    sections["PBXGroup"].append(
        "\t\t%s = {\n\t\t\tisa = PBXGroup;\n\t\t\tchildren = (\n%s\t\t\t);\n"
        "\t\t\tsourceTree = \"<group>\";\n\t\t};\n" % (main_group, "".join(root_children)))
    sections["XCConfigurationList"].append(
        "\t\t%s /* Build configuration list for PBXProject */ = {\n"
        "\t\t\tisa = XCConfigurationList;\n\t\t\tbuildConfigurations = (\n\t\t\t);\n"
        "\t\t\tdefaultConfigurationIsVisible = 0;\n\t\t};\n" % project_list)
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    with open(out, "w", encoding="utf-8") as f:
        f.write("// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tclasses = {\n\t};\n"
                "\tobjectVersion = %d;\n\tobjects = {\n" % object_version)
        f.write("\n/* Begin PBXProject section */\n")
        f.write("\t\t%s /* Project object */ = {\n\t\t\tisa = PBXProject;\n"
                "\t\t\tbuildConfigurationList = %s /* Build configuration list for PBXProject */;\n"
                "\t\t\tcompatibilityVersion = \"Xcode 3.2\";\n\t\t\tmainGroup = %s;\n"
                "\t\t\ttargets = (\n%s\t\t\t);\n\t\t};\n"
                % (project, project_list, main_group, "".join(targets)))
        f.write("/* End PBXProject section */\n")
        for section, lines in sections.items():
            f.write("\n/* Begin %s section */\n" % section)
            f.writelines(lines)
            f.write("/* End %s section */\n" % section)
        f.write("\t};\n\trootObject = %s /* Project object */;\n}\n" % project)
    return os.path.getsize(out)


def add_group(sections, ids, name, children):
    """A group at the folder `name` holding the `children` lines; its identifier."""
    group = ids.new()
    sections["PBXGroup"].append(
        "\t\t%s /* %s */ = {\n\t\t\tisa = PBXGroup;\n\t\t\tchildren = (\n%s\t\t\t);\n"
        "\t\t\tpath = %s;\n\t\t\tsourceTree = \"<group>\";\n\t\t};\n"
        % (group, name, "".join(children), name))
    return group


def configurations(sections, ids, name):
    """A target's Debug and Release configurations and their list; the list's identifier."""
    debug, release, config_list = ids.new(), ids.new(), ids.new()
    for cid, cname, settings in ((debug, "Debug", BUILD_SETTINGS_DEBUG),
                                 (release, "Release", BUILD_SETTINGS_RELEASE)):
        sections["XCBuildConfiguration"].append(
            "\t\t%s /* %s */ = {\n\t\t\tisa = XCBuildConfiguration;\n"
            "\t\t\tbuildSettings = {\n%s\t\t\t};\n\t\t\tname = %s;\n\t\t};\n"
            % (cid, cname, settings % {"name": name}, cname))
    sections["XCConfigurationList"].append(
        "\t\t%s /* Build configuration list for PBXNativeTarget \"%s\" */ = {\n"
        "\t\t\tisa = XCConfigurationList;\n\t\t\tbuildConfigurations = (\n"
        "\t\t\t\t%s /* Debug */,\n\t\t\t\t%s /* Release */,\n\t\t\t);\n"
        "\t\t\tdefaultConfigurationIsVisible = 0;\n"
        "\t\t\tdefaultConfigurationName = Release;\n\t\t};\n"
        % (config_list, name, debug, release))
    return config_list


def generate_targets(size_bytes, out, ids):
    """The app of many targets, four phases each."""
    rng = random.Random(77)
    kinds = ([("sources", ext, t) for ext, t in (
        (".m", "sourcecode.c.objc"), (".swift", "sourcecode.swift"),
        (".mm", "sourcecode.cpp.objcpp"), (".cpp", "sourcecode.cpp.cpp"))] * 12 +
        [("headers", ".h", "sourcecode.c.h")] * 34 +
        [("resources", ext, t) for ext, t in (
            (".png", "image.png"), (".xib", "file.xib"), (".json", "text.json"))] * 1)
    sections = {k: [] for k in ["PBXBuildFile", "PBXFileReference", "PBXFrameworksBuildPhase",
                                "PBXGroup", "PBXNativeTarget", "PBXResourcesBuildPhase",
                                "PBXShellScriptBuildPhase", "PBXSourcesBuildPhase",
                                "XCBuildConfiguration", "XCConfigurationList"]}
    root_children, targets = [], []
    sizes = SectionSizes()
    written = 0
    module = 0
    while written < size_bytes:
        module += 1
        name = "%s%s%d" % (rng.choice(WORDS), rng.choice(WORDS), module)
        built = {"sources": [], "frameworks": [], "resources": []}
        subgroups = []

        def add_file(file_name, file_type, phase, source_tree='"<group>"'):
            ref = ids.new()
            sections["PBXFileReference"].append(
                "\t\t%s /* %s */ = {isa = PBXFileReference; lastKnownFileType = %s; "
                "path = %s; sourceTree = %s; };\n"
                % (ref, file_name, file_type, quote(file_name), source_tree))
            if phase is not None:
                build = ids.new()
                label = phase.capitalize()
                sections["PBXBuildFile"].append(
                    "\t\t%s /* %s in %s */ = {isa = PBXBuildFile; fileRef = %s /* %s */; };\n"
                    % (build, file_name, label, ref, file_name))
                built[phase].append("\t\t\t\t%s /* %s in %s */,\n" % (build, file_name, label))
            return "\t\t\t\t%s /* %s */,\n" % (ref, file_name)

        for g in range(rng.randint(9, 18)):
            children = []
            group_name = "%s%s" % (rng.choice(WORDS), rng.choice(WORDS))
            for k in range(rng.randint(10, 27)):
                kind, ext, file_type = rng.choice(kinds)
                file_name = "%s%s%d%s" % (rng.choice(WORDS), rng.choice(WORDS), k, ext)
                children.append(add_file(file_name, file_type,
                                         None if kind == "headers" else kind))
            group = add_group(sections, ids, group_name, children)
            subgroups.append("\t\t\t\t%s /* %s */,\n" % (group, group_name))
        frameworks = []
        for k in range(rng.randint(5, 14)):
            file_name = "%s%s.framework" % (rng.choice(WORDS), rng.choice(WORDS))
            frameworks.append(add_file(file_name, "wrapper.framework", "frameworks",
                                       "BUILT_PRODUCTS_DIR"))
        subgroups.extend(frameworks)
        group = add_group(sections, ids, name, subgroups)
        root_children.append("\t\t\t\t%s /* %s */,\n" % (group, name))

        phases = []
        for phase, section in (("sources", "PBXSourcesBuildPhase"),
                               ("frameworks", "PBXFrameworksBuildPhase"),
                               ("resources", "PBXResourcesBuildPhase")):
            pid = ids.new()
            label = phase.capitalize()
            sections[section].append(
                "\t\t%s /* %s */ = {\n\t\t\tisa = %s;\n"
                "\t\t\tbuildActionMask = 2147483647;\n\t\t\tfiles = (\n%s\t\t\t);\n"
                "\t\t\trunOnlyForDeploymentPostprocessing = 0;\n\t\t};\n"
                % (pid, label, section, "".join(built[phase])))
            phases.append("\t\t\t\t%s /* %s */,\n" % (pid, label))
        script = ids.new()
        sections["PBXShellScriptBuildPhase"].append(
            "\t\t%s /* [CP] Check Pods Manifest.lock */ = {\n\t\t\tisa = PBXShellScriptBuildPhase;\n"
            "\t\t\tbuildActionMask = 2147483647;\n\t\t\tfiles = (\n\t\t\t);\n"
            "\t\t\tinputPaths = (\n\t\t\t\t\"${PODS_PODFILE_DIR_PATH}/Podfile.lock\",\n"
            "\t\t\t\t\"${PODS_ROOT}/Manifest.lock\",\n\t\t\t);\n"
            "\t\t\tname = \"[CP] Check Pods Manifest.lock\";\n"
            "\t\t\toutputPaths = (\n\t\t\t\t\"$(DERIVED_FILE_DIR)/Pods-%s-checkManifestLockResult.txt\",\n"
            "\t\t\t);\n\t\t\trunOnlyForDeploymentPostprocessing = 0;\n"
            "\t\t\tshellPath = /bin/sh;\n"
            "\t\t\tshellScript = \"diff \\\"${PODS_PODFILE_DIR_PATH}/Podfile.lock\\\" "
            "\\\"${PODS_ROOT}/Manifest.lock\\\" > /dev/null\\nif [ $? != 0 ] ; then\\n"
            "    echo \\\"error: The sandbox is not in sync with the Podfile.lock.\\\" >&2\\n"
            "    exit 1\\nfi\\n\";\n\t\t\tshowEnvVarsInLog = 0;\n\t\t};\n" % (script, name))
        phases.append("\t\t\t\t%s /* [CP] Check Pods Manifest.lock */,\n" % script)

        config_list = configurations(sections, ids, name)
        target = ids.new()
        sections["PBXNativeTarget"].append(
            "\t\t%s /* %s */ = {\n\t\t\tisa = PBXNativeTarget;\n"
            "\t\t\tbuildConfigurationList = %s /* Build configuration list for PBXNativeTarget \"%s\" */;\n"
            "\t\t\tbuildPhases = (\n%s\t\t\t);\n"
            "\t\t\tbuildRules = (\n\t\t\t);\n\t\t\tdependencies = (\n\t\t\t);\n"
            "\t\t\tname = %s;\n\t\t\tproductName = %s;\n"
            "\t\t\tproductType = \"com.apple.product-type.framework\";\n\t\t};\n"
            % (target, name, config_list, name, "".join(phases), name, name))
        targets.append("\t\t\t\t%s /* %s */,\n" % (target, name))
        written = sum(sizes.count(lines, k) for k, lines in sections.items())
    return write_project(out, sections, targets, root_children, ids)


class SectionSizes:
    """The bytes of each section's lines, counting only the lines added since the last call."""

    def __init__(self):
        self.sizes = {}
        self.counted = {}

    def count(self, lines, key):
        start = self.counted.get(key, 0)
        self.sizes[key] = self.sizes.get(key, 0) + sum(len(x) for x in lines[start:])
        self.counted[key] = len(lines)
        return self.sizes[key]


def generate(size_bytes, out, ids, app_targets=-1):
    rng = random.Random(99)
    sections = {k: [] for k in ["PBXBuildFile", "PBXFileReference", "PBXGroup",
                                "PBXNativeTarget", "PBXSourcesBuildPhase",
                                "XCBuildConfiguration", "XCConfigurationList"]}
    root_children = []
    targets = []
    written = 0
    module = 0
    sizes = {k: 0 for k in sections}
    counted = {k: 0 for k in sections}

    def section_sizes(secs):
        # Counts only the lines added since the last call.
        for k, lines in secs.items():
            sizes[k] += sum(len(x) for x in lines[counted[k]:])
            counted[k] = len(lines)
        return sizes

    while written < size_bytes:
        module += 1
        name = "%s%s%d" % (rng.choice(WORDS), rng.choice(WORDS), module)
        group_children = []
        sources = []
        for k in range(rng.randint(20, 60)):
            ext, file_type, compiled = rng.choice(FILE_TYPES)
            file_name = "%s%s %d%s" % (rng.choice(WORDS), rng.choice(WORDS), k, ext) \
                if k % 7 == 0 else "%s%s%d%s" % (rng.choice(WORDS), rng.choice(WORDS), k, ext)
            ref = ids.new()
            line = ("\t\t%s /* %s */ = {isa = PBXFileReference; fileEncoding = 4; "
                    "lastKnownFileType = %s; path = %s; sourceTree = \"<group>\"; };\n"
                    % (ref, file_name, file_type, quote(file_name)))
            sections["PBXFileReference"].append(line)
            group_children.append("\t\t\t\t%s /* %s */,\n" % (ref, file_name))
            if compiled:
                build = ids.new()
                settings = ""
                if ext == ".mm" and rng.random() < 0.3:
                    settings = ' settings = {COMPILER_FLAGS = "-fobjc-arc -w"; };'
                line = ("\t\t%s /* %s in Sources */ = {isa = PBXBuildFile; fileRef = %s /* %s */;%s };\n"
                        % (build, file_name, ref, file_name, settings))
                sections["PBXBuildFile"].append(line)
                sources.append("\t\t\t\t%s /* %s in Sources */,\n" % (build, file_name))
        group = add_group(sections, ids, name, group_children)
        root_children.append("\t\t\t\t%s /* %s */,\n" % (group, name))
        phase = ids.new()
        sections["PBXSourcesBuildPhase"].append(
            "\t\t%s /* Sources */ = {\n\t\t\tisa = PBXSourcesBuildPhase;\n"
            "\t\t\tbuildActionMask = 2147483647;\n\t\t\tfiles = (\n%s\t\t\t);\n"
            "\t\t\trunOnlyForDeploymentPostprocessing = 0;\n\t\t};\n"
            % (phase, "".join(sources)))
        config_list = configurations(sections, ids, name)
        target = ids.new()
        sections["PBXNativeTarget"].append(
            "\t\t%s /* %s */ = {\n\t\t\tisa = PBXNativeTarget;\n"
            "\t\t\tbuildConfigurationList = %s /* Build configuration list for PBXNativeTarget \"%s\" */;\n"
            "\t\t\tbuildPhases = (\n\t\t\t\t%s /* Sources */,\n\t\t\t);\n"
            "\t\t\tbuildRules = (\n\t\t\t);\n\t\t\tdependencies = (\n\t\t\t);\n"
            "\t\t\tname = %s;\n\t\t\tproductName = %s;\n"
            "\t\t\tproductType = \"com.apple.product-type.%s\";\n\t\t};\n"
            % (target, name, config_list, name, phase, name, name,
               "application" if app_targets < 0 or len(targets) < app_targets else "library.static"))
        targets.append("\t\t\t\t%s /* %s */,\n" % (target, name))
        written = sum(section_sizes(sections).values())
    return write_project(out, sections, targets, root_children, ids)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size-mb", type=float, default=50)
    parser.add_argument("--shape", choices=["modules", "targets"], default="modules")
    parser.add_argument("--ids", choices=["random", "crafted"], default="random")
    parser.add_argument("--app-targets", type=int, default=-1)
    parser.add_argument("--out", default="/tmp/fcl-bench/project.pbxproj")
    args = parser.parse_args()
    size_bytes = int(args.size_mb * 1024 * 1024)
    ids = Ids(1234, args.ids == "crafted")
    if args.shape == "modules":
        size = generate(size_bytes, args.out, ids, args.app_targets)
    else:
        size = generate_targets(size_bytes, args.out, ids)
    print("%s: %d bytes" % (args.out, size))


if __name__ == "__main__":
    main()
