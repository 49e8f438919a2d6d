# Included by CTest after test discovery: every end-to-end test (suite name
# beginning with EndToEnd) shares the fixed run log, so they take one lock.
get_property(_fcl_tests DIRECTORY PROPERTY TESTS)
foreach(_t IN LISTS _fcl_tests)
  if(_t MATCHES "^EndToEnd")
    set_tests_properties("${_t}" PROPERTIES RESOURCE_LOCK run_log)
  endif()
endforeach()
