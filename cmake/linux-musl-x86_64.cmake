# A fully static x86_64 Linux build against musl, made with Zig on any Linux host
# (see zig-linux-musl.cmake).
set(FCL_MUSL_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-linux-musl.cmake)
