# Helpers shared by every area.

# Precompiled headers speed up one build tree; turn them off where several
# checkouts share a compiler cache (their precompiled headers embed absolute
# paths, so objects built with them never match across checkouts).
option(CORVENAL_PCH "Use precompiled headers" ON)

set(CORVENAL_PCH_HEADERS
  <QObject> <QString> <QStringList> <QVariant> <QHash> <QTimer> <QPointer>
  <nlohmann/json.hpp> <string> <vector> <optional> <memory> <functional> <map>)

function(corvenal_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(CORVENAL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# corvenal_library(<target> [SOURCES_GLOB dir...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Builds a static library from every .cpp and .h in the listed folders
# (default: the current folder), with src/ on the include path.
function(corvenal_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(CORVENAL_PCH)
    target_precompile_headers(${target} PRIVATE ${CORVENAL_PCH_HEADERS})
  endif()
  corvenal_warnings(${target})
endfunction()

# corvenal_test(<area> LIBS ...): one test executable per area from every .cpp
# in the current folder, registered with ctest.
function(corvenal_test area)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(target test_${area})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} corvenal_testsupport GTest::gtest GTest::gmock)
  if(CORVENAL_PCH)
    target_precompile_headers(${target} PRIVATE ${CORVENAL_PCH_HEADERS} <gtest/gtest.h>)
  endif()
  corvenal_warnings(${target})
  add_test(NAME ${area} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${area} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TIMEOUT 600)
endfunction()
