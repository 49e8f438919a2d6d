# Included by CTest after test discovery: unit_tests_TESTS lists the tests
# found in the test binary (the scripts' tests are set up in CMakeLists.txt).
#
# The tests of tests/end_to_end/ (suites EndToEnd*, CorpusRoundTrip and
# ManualPage) carry the label end_to_end.
#
# Every run of the real tool writes the fixed run log in /tmp. Where a run may
# have a /tmp of its own (a mount namespace with its own tmpfs: root on Linux),
# the test support gives it one, so the runs never meet and need no lock. The
# same check as the support's decides it here; elsewhere every end-to-end test
# takes the one lock run_log, so CTest never runs two of them at once.
execute_process(COMMAND sh -c "unshare -m sh -c 'mount -t tmpfs tmpfs /tmp' >/dev/null 2>&1"
                RESULT_VARIABLE _fcl_own_tmp)
foreach(_t IN LISTS unit_tests_TESTS)
  if(_t MATCHES "^(EndToEnd|CorpusRoundTrip\\.|ManualPage\\.)")
    set_tests_properties("${_t}" PROPERTIES LABELS end_to_end)
  endif()
  if(_t MATCHES "^EndToEnd" AND NOT _fcl_own_tmp EQUAL 0)
    set_tests_properties("${_t}" PROPERTIES RESOURCE_LOCK run_log)
  endif()
endforeach()
