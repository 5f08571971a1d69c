# Precompiled headers. The Qt, standard and gtest headers that nearly every
# file includes are compiled once per set of compile flags instead of once
# per file: the first library (stormeye_platform) compiles the header for
# the libraries and the programs, and each test folder has a small target
# that compiles it for the folder's test programs. A precompiled header can
# only be used with the very flags it was made with (macros, -O level,
# sanitizers), which is why the test programs need their own: they compile
# at -O0 in the sanitizer build, and Qt Test gives every folder its own
# QT_TESTCASE_SOURCEDIR. GCC says so with -Winvalid-pch when a header cannot
# be used, and then reads the headers as text; the build stays right, only
# slower.
#
# The precompiled header is added to every file, so it would hide an
# #include a file forgot: configure with -DSTORMEYE_PCH=OFF to check that
# each file still includes what it uses.
#
# ccache caches these builds only with `sloppiness = pch_defines,time_macros`
# in its configuration (or CCACHE_SLOPPINESS); otherwise every file that
# uses the header is compiled again.
option(STORMEYE_PCH "Precompile the common Qt, standard and gtest headers" ON)

# What most files of the libraries and programs include. Only C++ and Qt
# headers: system headers such as <termios.h> define macros (ECHO, B0, CR0)
# that would reach files that never asked for them.
set(STORMEYE_PCH_HEADERS
  <algorithm> <array> <cstdint> <cstring> <functional> <memory> <optional>
  <string> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile>
  <QFileInfo> <QHash> <QList> <QPointer> <QProcess> <QSaveFile> <QString>
  <QStringList> <QTimer>
  <QAction> <QApplication> <QCloseEvent> <QDialog> <QKeyEvent> <QLabel>
  <QLineEdit> <QPainter> <QPushButton> <QScreen> <QShowEvent> <QWidget>)

# The test programs add gtest and what the tests use to drive windows. Not
# <QTest>: most test programs do without it, and its templates would cost
# each of them more than the few that include it save.
set(STORMEYE_TEST_PCH_HEADERS ${STORMEYE_PCH_HEADERS}
  <gtest/gtest.h> <QTemporaryDir> <QStandardPaths>
  <QRandomGenerator> <QComboBox> <QListWidget> <QCheckBox> <QGroupBox>)

# ccache as compiler launcher, or as the compiler through its links in
# /usr/lib/ccache.
if(STORMEYE_PCH AND (CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache"
                     OR CMAKE_CXX_COMPILER MATCHES "ccache"))
  execute_process(COMMAND ccache --get-config sloppiness
                  OUTPUT_VARIABLE _sloppiness ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT "$ENV{CCACHE_SLOPPINESS}" STREQUAL "")
    set(_sloppiness "$ENV{CCACHE_SLOPPINESS}")
  endif()
  if(NOT _sloppiness MATCHES "pch_defines" OR NOT _sloppiness MATCHES "time_macros")
    message(WARNING "ccache caches builds with precompiled headers only with "
      "'sloppiness = pch_defines,time_macros' (now: '${_sloppiness}'). "
      "Add it to ccache's configuration (ccache --set-config "
      "sloppiness=pch_defines,time_macros), or configure with -DSTORMEYE_PCH=OFF.")
  endif()
endif()

# The libraries and the programs that link them: stormeye_platform, the
# first library, compiles the header; the others use its copy.
function(stormeye_precompile target)
  if(NOT STORMEYE_PCH)
    return()
  endif()
  if(target STREQUAL "stormeye_platform")
    target_precompile_headers(${target} PRIVATE ${STORMEYE_PCH_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM stormeye_platform)
  endif()
endfunction()

# The test programs of one folder: a target without code of its own, with
# the flags of the folder's test programs (options given as OPTIONS), compiles
# the header for them.
function(stormeye_test_pch name)
  cmake_parse_arguments(ARG "" "" "LINK;OPTIONS" ${ARGN})
  add_library(${name} OBJECT ${CMAKE_SOURCE_DIR}/cmake/PchDonor.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  target_compile_options(${name} PRIVATE ${ARG_OPTIONS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_precompile_headers(${name} PRIVATE ${STORMEYE_TEST_PCH_HEADERS})
endfunction()

# The programs and libraries made in a folder (apps/, a tool's folder) that
# link one of our libraries have the libraries' flags, so they use their
# header too. Others (a tool on Qt alone, C programs, the fuzzer) keep their
# own flags and no precompiled header.
function(stormeye_precompile_folder dir)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t IN LISTS _targets)
    get_target_property(_type ${_t} TYPE)
    get_target_property(_links ${_t} LINK_LIBRARIES)
    if(_type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$" AND _links MATCHES "(^|;)stormeye_")
      stormeye_precompile(${_t})
    endif()
  endforeach()
endfunction()
