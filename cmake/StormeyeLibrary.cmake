# One static library per folder of src/. Sources are picked up from the
# folder and its sub-folders, so adding a file needs no edit here.
function(stormeye_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;ENVIRONMENT" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER _src EXCLUDE REGEX "/\\.")
  set(_cpp ${_src})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(_cpp)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  else()
    # Nothing built here yet: an interface library keeps the dependents linking.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# One test executable per *_test.cpp file found under the calling folder.
# Tests find the built tools through STORMEYE_BIN_DIR, the checkout through
# STORMEYE_SOURCE_DIR and the shared fixtures through STORMEYE_SHARED_DIR
# (environment variables set by the test main, and compile definitions).
function(stormeye_tests)
  cmake_parse_arguments(ARG "" "" "DEPENDS;ENVIRONMENT" ${ARGN})
  file(GLOB_RECURSE _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB_RECURSE _support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  foreach(_t IN LISTS _tests)
    get_filename_component(_n ${_t} NAME_WE)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" _prefix "${_rel}")
    set(_exe "test_${_prefix}_${_n}")
    add_executable(${_exe} ${_t} ${_support})
    target_link_libraries(${_exe} PRIVATE ${ARG_DEPENDS} stormeye_testsupport GTest::gtest GTest::gmock)
    target_include_directories(${_exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    # gtest_discover_tests loses the separators of a list-valued property,
    # so only one variable goes here; the rest of the test environment is
    # set by the test main (tests/support/QtTestMain.cpp).
    gtest_discover_tests(${_exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    # Variables that must be set before the program starts (LD_PRELOAD) are
    # given as ENVIRONMENT; they are set on the discovered tests by a small
    # include file that runs after the discovery, since gtest_discover_tests
    # would split a list into separate property arguments.
    if(ARG_ENVIRONMENT)
      set(_env "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
      set(_envfile "${CMAKE_CURRENT_BINARY_DIR}/${_exe}_env.cmake")
      file(WRITE "${_envfile}"
        "if(${_exe}_TESTS)\n"
        "  set_tests_properties(\${${_exe}_TESTS} PROPERTIES ENVIRONMENT [==[${_env}]==])\n"
        "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_envfile}")
    endif()
  endforeach()
endfunction()
