#!/usr/bin/env bash
# Builds the release tool, makes the benchmark inputs once in a scratch folder
# outside the repository, and prints every performance target with its ratio.
#
#   bench/run_all.sh [--tool PATH] [RUNS]        (RUNS defaults to 5)
#
# --tool times another build of the tool in the rows that run the tool's
# binary (the whole runs, discovery, Xcode's layout), for example the static
# release build: --tool build/linux-static-x86_64/flutter-cocos-link. The
# saves in one pass and the yardsticks are built from the sources as ever.
#
# The scratch folder is $FCL_BENCH_DIR, else /dev/shm/fcl-bench where /dev/shm
# is a memory file system, else /tmp/fcl-bench: runs are timed without the
# disk, and the save's flushes, the disk's cost, are timed apart in
# $FCL_BENCH_DISK (default build/), on a real disk.
#
# Inputs: a 50 MB project file in the OpenStep text form (bench/gen_project.py),
# the same tree in the binary form (bplist_writer) and as XML (the tool's own
# output on the text form), a 1 MB project, and a tree of 1,011,110 entries;
# a 50 MB project of the generator's other shape (many targets, four phases
# each), a 50 MB project with two application targets (the --embed row), and a
# 16 MB project twice, with random and with crafted identifiers.
# Delete the scratch folder to make them again. The saves in one pass write
# into $FCL_BENCH_TMPFS (default /dev/shm/fcl-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=""
if [[ ${1:-} == --tool ]]; then
  [[ $# -ge 2 && -x $2 ]] || { echo "run_all: --tool needs an executable" >&2; exit 1; }
  tool="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
  shift 2
fi
runs=${1:-5}
default_scratch=/tmp/fcl-bench
if [[ $(stat -f -c %T /dev/shm 2>/dev/null) == tmpfs ]]; then default_scratch=/dev/shm/fcl-bench; fi
scratch=${FCL_BENCH_DIR:-$default_scratch}
disk=${FCL_BENCH_DISK:-$PWD/build}
build=build/release
project_in_ws=game/build/jsb-default/proj.ios_mac/Game.xcodeproj/project.pbxproj

cmake --preset release >/dev/null
cmake --build --preset release --target flutter-cocos-link read_write_yardstick bplist_writer \
  fcl_bench_runner fcl_save_pass discovery_bench fake_flutter_output >/dev/null
tool=${tool:-$PWD/$build/flutter-cocos-link}

mkdir -p "$scratch"
[[ -f $scratch/project.pbxproj ]] ||
  python3 bench/gen_project.py --size-mb 50 --out "$scratch/project.pbxproj"
[[ -f $scratch/project-1mb.pbxproj ]] ||
  python3 bench/gen_project.py --size-mb 1 --out "$scratch/project-1mb.pbxproj"
[[ -f $scratch/project-targets.pbxproj ]] ||
  python3 bench/gen_project.py --size-mb 50 --shape targets --out "$scratch/project-targets.pbxproj"
[[ -f $scratch/project-apps.pbxproj ]] ||
  python3 bench/gen_project.py --size-mb 50 --app-targets 2 --out "$scratch/project-apps.pbxproj"
[[ -f $scratch/project-random-ids.pbxproj ]] ||
  python3 bench/gen_project.py --size-mb 15 --out "$scratch/project-random-ids.pbxproj"
[[ -f $scratch/project-crafted-ids.pbxproj ]] ||
  python3 bench/gen_project.py --size-mb 15 --ids crafted --out "$scratch/project-crafted-ids.pbxproj"

# One workspace for every project run: the tool above a Flutter module and a
# Cocos project whose project file the runner replaces before each run.
ws=$scratch/ws
mkdir -p "$ws/flutter_module" "$ws/$(dirname "$project_in_ws")"
echo 'name: flutter_module' >"$ws/flutter_module/pubspec.yaml"
# For the --embed row: a stand-in for flutter build ios-framework's output.
[[ -d $ws/flutter_module/build/ios/framework ]] ||
  "$build/fake_flutter_output" "$ws/flutter_module/build/ios/framework"
cp "$tool" "$ws/flutter-cocos-link"
cp "$build/bench/read_write_yardstick" "$scratch/"

if [[ ! -f $scratch/project.xml || $scratch/project.pbxproj -nt $scratch/project.xml ]]; then
  cp "$scratch/project.pbxproj" "$ws/$project_in_ws"
  (cd "$ws" && ./flutter-cocos-link >/dev/null)
  cp "$ws/$project_in_ws" "$scratch/project.xml"
fi
if [[ ! -f $scratch/project.bplist || $scratch/project.pbxproj -nt $scratch/project.bplist ]]; then
  "$build/bench/bplist_writer" "$scratch/project.pbxproj" "$scratch/project.bplist"
fi

"$build/bench/discovery_bench" --build-only "$scratch"
cp "$tool" "$scratch/tree/flutter-cocos-link"

echo "tool: $tool"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/fcl_bench_runner" "$scratch" "$runs" "$disk"
