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
# holding the whole run. A test program that needs more says so with TIMEOUT and why; none above 600.
set(QUILLON_TEST_TIMEOUT 120)

# quillon_test(<folder> [GUI] [TIMEOUT <seconds>] [DEPS <targets...>] [EXCLUDE <files...>])
# One GoogleTest executable, test_<folder>, from every .cpp in tests/<folder>, registered with CTest,
# each test with the time limit (QUILLON_TEST_TIMEOUT unless given).
# GUI gives the tests a QApplication on the offscreen platform.
function(quillon_test folder)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT" "DEPS;EXCLUDE" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${QUILLON_TEST_TIMEOUT})
  endif()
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
  gtest_discover_tests(test_${folder} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${folder} TIMEOUT ${ARG_TIMEOUT})
endfunction()
