# Shared compile settings and two helpers that keep module CMakeLists.txt files to a few lines.

add_library(quorvel_flags INTERFACE)
target_compile_options(quorvel_flags INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)
if(QUORVEL_WERROR)
  target_compile_options(quorvel_flags INTERFACE -Werror)
endif()
if(QUORVEL_SANITIZE)
  target_compile_options(quorvel_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quorvel_flags INTERFACE -fsanitize=address,undefined)
endif()
target_include_directories(quorvel_flags INTERFACE ${CMAKE_SOURCE_DIR}/src)

# quorvel_module(NAME SOURCES a.cpp b.cpp DEPS other_module PkgConfig::X)
#   A static library `quorvel_<NAME>`. Feature modules depend on quorvel_common and ports only.
function(quorvel_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(quorvel_${name} STATIC ${M_SOURCES})
  target_link_libraries(quorvel_${name} PUBLIC quorvel_flags ${M_DEPS})
endfunction()

# quorvel_test(NAME SOURCES x_test.cpp DEPS quorvel_usage LABELS unit [TIMEOUT 600])
#   A GoogleTest executable registered with ctest; label is one of unit, integration, e2e.
#   The time limit only ends a hung test: under the sanitizers on a loaded two-core machine a test
#   runs several times slower than alone, so it is set well above that.
function(quorvel_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE quorvel_flags quorvel_test_support ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QUORVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUORVEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT QUORVEL_UNIT_TESTS AND NOT "e2e" IN_LIST T_LABELS)
    # Still a target, so the folder's own settings for it apply; built only when asked for.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
endfunction()
