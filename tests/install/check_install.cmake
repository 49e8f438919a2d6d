# Installs the build into a scratch prefix and checks that exactly the tool,
# its manual page, the three completions and the licence land there, each the
# file it should be, and that the installed tool runs. Run with
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<repo> -DPREFIX=<scratch> -DVERSION=<x.y.z>
#         -P tests/install/check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

# Installed path, and the source it is a copy of ("" for the executable).
set(expected
  "bin/flutter-cocos-link=="
  "share/bash-completion/completions/flutter-cocos-link==completions/flutter-cocos-link.bash"
  "share/doc/flutter-cocos-link/LICENSE==LICENSE"
  "share/fish/vendor_completions.d/flutter-cocos-link.fish==completions/flutter-cocos-link.fish"
  "share/man/man1/flutter-cocos-link.1==@BUILD@/doc/flutter-cocos-link.1"
  "share/zsh/site-functions/_flutter-cocos-link==completions/_flutter-cocos-link")
set(expected_paths "")
foreach(entry IN LISTS expected)
  string(REPLACE "==" ";" pair "${entry}")
  list(GET pair 0 path)
  list(LENGTH pair length)
  list(APPEND expected_paths "${path}")
  if(length EQUAL 2)
    list(GET pair 1 source)
    # A source under @BUILD@ is made by the build (the manual page, filled in).
    if(source MATCHES "^@BUILD@/(.*)")
      set(source_path "${BUILD_DIR}/${CMAKE_MATCH_1}")
    else()
      set(source_path "${SOURCE_DIR}/${source}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${PREFIX}/${path}"
                            "${source_path}" RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      message(SEND_ERROR "${path} is not a copy of ${source}")
    endif()
  endif()
endforeach()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
if(NOT installed STREQUAL expected_paths)
  string(REPLACE ";" "\n  " installed "${installed}")
  string(REPLACE ";" "\n  " expected_paths "${expected_paths}")
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected_paths}")
endif()

execute_process(COMMAND "${PREFIX}/bin/flutter-cocos-link" --version
                RESULT_VARIABLE status OUTPUT_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "flutter-cocos-link ${VERSION}\n")
  message(FATAL_ERROR "the installed tool's --version gave status ${status}, output '${output}'")
endif()
file(REMOVE_RECURSE "${PREFIX}")
