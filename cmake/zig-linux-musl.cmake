# What the two static Linux toolchain files share: Zig's clang and libc++
# for FCL_MUSL_ARCH-linux-musl, linked fully static (no program interpreter,
# no shared library), with LLVM 14's archiver and strip, which read every
# target's objects (the host's binutils read only their own).
#
# FCL_ZIG names Zig (scripts/zig.sh installs it and prints where), and
# FCL_ZIG_CACHE_DIR the folder where Zig keeps what it builds for the target:
# the C and C++ runtime libraries, built on first use (minutes), then reused.
# The presets linux-static-x86_64 and linux-static-aarch64 set both to folders
# under build/.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${FCL_MUSL_ARCH})

# Seen again by every try_compile, which reads this file anew.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FCL_ZIG FCL_ZIG_CACHE_DIR)
if(NOT FCL_ZIG OR NOT FCL_ZIG_CACHE_DIR)
  message(FATAL_ERROR "Set FCL_ZIG (scripts/zig.sh prints it) and FCL_ZIG_CACHE_DIR, "
                      "or use the presets linux-static-x86_64 and linux-static-aarch64.")
endif()

# Zig takes its cache folder from the environment only: the compiler is run
# through env, so every compile and link, the checks at configure time
# included, finds the cache in the build tree whatever the caller's environment.
# Zig builds the runtime libraries anew for each set of link options that
# tells them apart (minutes each): the optimisation level, and -static. -O2
# first makes every link, the compiler checks at configure time included, ask
# for the level a Release build's -O3 asks for, and -static is left out: Zig
# links a musl target statically without it (scripts/check-static.sh checks
# the result). So one set is built per target; the checks that can compile
# without linking do.
set(CMAKE_CXX_COMPILER env "ZIG_GLOBAL_CACHE_DIR=${FCL_ZIG_CACHE_DIR}"
    "ZIG_LOCAL_CACHE_DIR=${FCL_ZIG_CACHE_DIR}" "${FCL_ZIG}" c++ -target ${FCL_MUSL_ARCH}-linux-musl -O2)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Zig hands clang -O2 whatever level is asked for, and clang inlines less than
# g++ -O3 does: the reader's and the writers' small helpers stay calls in
# their loops. A higher inlining threshold gives back most of that (the
# binary grows by about a fifth); bench/run_all.sh --tool measures it.
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-mllvm -inline-threshold=1000")

find_program(FCL_LLVM_AR llvm-ar-14 REQUIRED)
find_program(FCL_LLVM_RANLIB llvm-ranlib-14 REQUIRED)
find_program(FCL_LLVM_STRIP llvm-strip-14 REQUIRED)
set(CMAKE_AR ${FCL_LLVM_AR} CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${FCL_LLVM_RANLIB} CACHE FILEPATH "Archive indexer")
set(CMAKE_STRIP ${FCL_LLVM_STRIP} CACHE FILEPATH "Strip")

# Nothing of the host's libraries or headers.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
