# How the build is made quick on a small machine: most of a compile here is reading the
# same system headers (the standard library, Qt, GoogleTest), most of a link is reading
# debug information, and most of the tests' compile is optimising test bodies.
#  - A faster linker when Debian's mold (or else lld) is installed.
#  - One precompiled header for the tests, built once and reused by every target under
#    tests/ (qv_fast_build() at the end of the top CMakeLists.txt walks the targets, so a
#    new test needs nothing). Not for the programs: at -O2, GCC 12 no longer treats code
#    inlined from a precompiled standard header as a system header's and warns about
#    std::string copies (-Warray-bounds), which -Werror turns into errors.
#  - The tests' own code at -O1 with line tables only; what they test keeps -O2.
option(QV_FAST_BUILD "Precompiled headers and lighter test code (-O1, line tables)" ON)

set(QV_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: mold, else lld, else the default)")
include(CheckLinkerFlag)
if(QV_LINKER)
  add_link_options(-fuse-ld=${QV_LINKER})
else()
  foreach(linker mold lld)
    check_linker_flag(CXX "-fuse-ld=${linker}" QV_HAS_LINKER_${linker})
    if(QV_HAS_LINKER_${linker})
      add_link_options(-fuse-ld=${linker})
      message(STATUS "Linking with ${linker}")
      break()
    endif()
  endforeach()
endif()

# ccache can only cache compiles that use a precompiled header when told to accept it.
foreach(lang C CXX)
  if(QV_FAST_BUILD AND CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "ccache$")
    set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CMAKE_${lang}_COMPILER_LAUNCHER})
  endif()
endforeach()

# Headers only from outside the project, so editing ours never rebuilds a precompiled one.
# QTest is left out: what it declares depends on which Qt modules the target links.
set(QV_PCH_COMMON <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view>
    <thread> <unordered_map> <utility> <vector> <QByteArray> <QCoreApplication> <QDir> <QFile>
    <QFileInfo> <QHash> <QList> <QObject> <QString> <QStringList>)

# Every C++ target in DIR and the folders below it.
function(qv_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    qv_targets_below(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Reusing a precompiled header needs the same compile options as the target that made it:
# its maker links what gives every user its options (Qt Core, GoogleTest).
function(qv_fast_build)
  if(NOT QV_FAST_BUILD)
    return()
  endif()
  if(NOT TARGET qvtestsupport)
    return()
  endif()
  set(anchor ${CMAKE_BINARY_DIR}/qv_pch_anchor.cpp)
  file(WRITE ${anchor} "// The precompiled header's own unit.\n")
  set(test_options "$<$<CONFIG:RelWithDebInfo,Release>:-O1>" "$<$<CONFIG:RelWithDebInfo,Release>:-g1>"
      # GCC 12 takes code inlined from a precompiled standard header for the test's own and
      # reports std::string copies there as out of bounds; the programs keep these warnings.
      -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  add_library(qvtestpch STATIC ${anchor})
  target_link_libraries(qvtestpch PRIVATE Qt6::Core GTest::gtest)
  target_compile_options(qvtestpch PRIVATE ${test_options})
  target_precompile_headers(qvtestpch PRIVATE ${QV_PCH_COMMON} <gtest/gtest.h>)
  qv_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(source_dir ${t} SOURCE_DIR)
    get_target_property(links ${t} LINK_LIBRARIES)
    # Only what links Qt has the precompiled header's compile options (-fPIC).
    # and what links GoogleTest its macros.
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR t STREQUAL "qvtestpch"
       OR NOT source_dir MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)" OR NOT links MATCHES "qv|Qt6::"
       OR NOT links MATCHES "GTest::|qvtestsupport|qvhostiletiles")
      continue()
    endif()
    target_compile_options(${t} PRIVATE ${test_options})
    target_precompile_headers(${t} REUSE_FROM qvtestpch)
  endforeach()
endfunction()
