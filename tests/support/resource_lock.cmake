# Included by CTest after test discovery, over the tests GoogleTest found
# (unit_tests_TESTS): every end-to-end test (suite name beginning with
# EndToEnd) shares the fixed run log, so they take one lock; the whole-tool
# tests (tests/end_to_end/: the end-to-end runs, the corpus round trips and
# the manual page's checks) carry the label end_to_end. The scripts'
# tests, added after this file, get both in CMakeLists.txt.
foreach(_t IN LISTS unit_tests_TESTS)
  if(_t MATCHES "^EndToEnd")
    set_tests_properties("${_t}" PROPERTIES RESOURCE_LOCK run_log)
  endif()
  if(_t MATCHES "^(EndToEnd|CorpusRoundTrip|ManualPage)")
    set_tests_properties("${_t}" PROPERTIES LABELS end_to_end)
  endif()
endforeach()
