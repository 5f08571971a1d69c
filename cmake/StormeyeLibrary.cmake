include(${CMAKE_CURRENT_LIST_DIR}/StormeyePch.cmake)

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
    stormeye_precompile(${name})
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
#
# The folder's own test support (support/*.cpp) is built once, as the static
# library stormeye_<folder>_testsupport (e.g. stormeye_engine_testsupport),
# which every test program of the folder links. It also carries the folder
# as include directory, so a later folder's tests use another folder's
# support by naming its library in DEPENDS:
#   stormeye_tests(DEPENDS stormeye_commsettings stormeye_engine_testsupport)
function(stormeye_tests)
  cmake_parse_arguments(ARG "" "" "DEPENDS;ENVIRONMENT" ${ARGN})
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" _prefix "${_rel}")
  file(GLOB_RECURSE _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB_RECURSE _support CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/*.h)
  set(_links ${ARG_DEPENDS} stormeye_testsupport GTest::gtest GTest::gmock)
  set(_support_cpp ${_support})
  list(FILTER _support_cpp INCLUDE REGEX "\\.cpp$")
  set(_supportlib stormeye_${_prefix}_testsupport)
  if(_support_cpp)
    add_library(${_supportlib} STATIC ${_support})
    target_include_directories(${_supportlib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${_supportlib} PUBLIC ${_links})
  else()
    add_library(${_supportlib} INTERFACE)
    target_include_directories(${_supportlib} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${_supportlib} INTERFACE ${_links})
  endif()
  # A test program needs Qt's code generators only when the folder declares
  # Qt objects of its own; otherwise they are switched off, which saves a
  # generator run and a compile per program.
  file(GLOB_RECURSE _headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(_folderQt OFF)
  foreach(_h IN LISTS _headers)
    file(STRINGS ${_h} _q REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
    if(_q)
      set(_folderQt ON)
    endif()
  endforeach()
  # The sanitizers check the libraries and programs under test; the test
  # programs' own code compiles at -O0 and with AddressSanitizer alone
  # there (the undefined-behaviour checks of gtest's templates took a
  # third of its compile time).
  set(_options "")
  if(STORMEYE_SANITIZE)
    set(_options -O0 -fno-sanitize=undefined)
  endif()
  # The folder's precompiled header, made with the test programs' flags.
  set(_pch stormeye_${_prefix}_testpch)
  if(STORMEYE_PCH AND _tests)
    stormeye_test_pch(${_pch} LINK ${_supportlib} OPTIONS ${_options})
  endif()
  foreach(_t IN LISTS _tests)
    get_filename_component(_n ${_t} NAME_WE)
    set(_exe "test_${_prefix}_${_n}")
    add_executable(${_exe} ${_t})
    target_link_libraries(${_exe} PRIVATE ${_supportlib})
    target_compile_options(${_exe} PRIVATE ${_options})
    if(STORMEYE_PCH)
      target_precompile_headers(${_exe} REUSE_FROM ${_pch})
    endif()
    file(STRINGS ${_t} _q REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|ui_[A-Za-z0-9_]*\\.h|\\.moc\"")
    if(NOT _q AND NOT _folderQt)
      set_target_properties(${_exe} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    endif()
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
