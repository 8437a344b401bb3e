# Helpers that give every target of ours the same warnings and layering rules.
#
# tessaro_library(NAME <target> [SHARED] DEPENDS <targets...>)
#   A library built from every .cpp in the calling folder (subfolders excluded).
#   DEPENDS lists the only targets it may use; they are linked PUBLIC.
# tessaro_test(NAME <target> DEPENDS <targets...>)
#   A GoogleTest program from every *_test.cpp in the calling folder, registered with CTest.

function(tessaro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

function(tessaro_library)
  cmake_parse_arguments(ARG "SHARED" "NAME" "DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_SHARED)
    add_library(${ARG_NAME} SHARED ${sources})
  else()
    add_library(${ARG_NAME} STATIC ${sources})
  endif()
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  tessaro_warnings(${ARG_NAME})
endfunction()

function(tessaro_test)
  cmake_parse_arguments(ARG "" "NAME" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${ARG_NAME} ${sources})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPENDS} test_support GTest::gmock GTest::gtest_main)
  tessaro_warnings(${ARG_NAME})
  gtest_discover_tests(${ARG_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()

# A test program of console windows over the real provider on a temporary root: the *_test.cpp
# files of the folder with the Qt test main of the client windows (widgets need a QApplication
# before the tests run), the provider linked in and its daemon built. Nothing when the provider
# is not part of the build.
function(tessaro_window_test)
  cmake_parse_arguments(ARG "" "NAME" "DEPENDS" ${ARGN})
  if(NOT TARGET provider_core)
    return()
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${ARG_NAME} ${PROJECT_SOURCE_DIR}/tests/manager/client/ui/main.cpp ${sources})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPENDS} provider_core test_support GTest::gmock GTest::gtest)
  target_compile_definitions(${ARG_NAME} PRIVATE ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts"
                             TESSARO_PROVIDER_BINARY="$<TARGET_FILE:tessaro-provider>")
  add_dependencies(${ARG_NAME} tessaro-provider)
  tessaro_warnings(${ARG_NAME})
  gtest_discover_tests(${ARG_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
