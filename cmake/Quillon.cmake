# quillon_library(<name> [DEPS <targets...>])
# One static library from every .cpp/.h in the calling folder. New files need no edit here.
function(quillon_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Every CTest test ends within a time limit, so that a hang fails by the test's name instead of
# holding the whole run: the longest tests take a third of it on a loaded machine. A test that needs
# more gets it from quillon_test_timeout, with the reason beside the call; none more than 600.
set(QUILLON_TEST_TIMEOUT 300)

# quillon_test(<folder> [GUI] [DEPS <targets...>] [EXCLUDE <files...>])
# One GoogleTest executable, test_<folder>, from every .cpp in tests/<folder>, registered with CTest,
# each test with the time limit.
# GUI gives the tests a QApplication on the offscreen platform.
function(quillon_test folder)
  cmake_parse_arguments(ARG "GUI" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(test_${folder} ${sources})
  target_link_libraries(test_${folder} PRIVATE ${ARG_DEPS} testsupport GTest::gtest GTest::gmock)
  if(ARG_GUI)
    target_link_libraries(test_${folder} PRIVATE testmain_gui)
  else()
    target_link_libraries(test_${folder} PRIVATE testmain)
  endif()
  gtest_discover_tests(test_${folder} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${folder} TIMEOUT ${QUILLON_TEST_TIMEOUT})
endfunction()

# quillon_test_timeout(<test> <seconds>)
# A longer time limit for one test of the folder's test program (after its quillon_test).
function(quillon_test_timeout test seconds)
  if(seconds GREATER 600)
    message(FATAL_ERROR "${test}: a time limit above 600 s hides a hang")
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/test_timeouts.cmake)
  get_property(started DIRECTORY PROPERTY QUILLON_TEST_TIMEOUTS SET)
  if(NOT started)
    # Read by CTest after the discovered tests, whose limits it then raises.
    file(WRITE ${file} "")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
    set_property(DIRECTORY PROPERTY QUILLON_TEST_TIMEOUTS ON)
  endif()
  file(APPEND ${file} "set_tests_properties([==[${test}]==] PROPERTIES TIMEOUT ${seconds})\n")
endfunction()
