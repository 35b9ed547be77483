# vod_add_layer(<target> [LIBS <external libraries>])
# Makes the static library of one layer from every .cpp in its folder,
# linked to exactly the layers it may use. A folder without sources yet is
# an interface target, so the layers above it link unchanged.
function(vod_add_layer target)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/${LAYER_${target}_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(deps ${LAYER_${target}_DEPS})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${deps} ${ARG_LIBS})
    # Batches of sources, except those that still repeat a file-local name
    # (cmake/lib_batches.cmake).
    if(VOD_LIB_BATCH_SIZE GREATER 1)
      set_target_properties(${target} PROPERTIES
        UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VOD_LIB_BATCH_SIZE})
      list(TRANSFORM VOD_UNBATCHED_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE alone)
      set_source_files_properties(${alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${deps} ${ARG_LIBS})
  endif()
endfunction()

# vod_add_layer_tests(<target> [LIBS <extra libraries>] [ENV <k=v>...])
# Builds tests/<folder>/*_test.cpp into one GoogleTest executable for the
# layer and registers each test with CTest.
function(vod_add_layer_tests target)
  cmake_parse_arguments(ARG "" "" "LIBS;ENV" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/tests/${LAYER_${target}_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  add_executable(${target}_tests ${sources} ${support})
  # The test files compile in batches (unity build): the same test macros,
  # fixtures and containers are then instantiated once per batch rather than
  # once per file, which is most of the tests' compile time. Names at
  # namespace scope in a test file must therefore be unique across the
  # folder's files. The support sources stay on their own.
  if(VOD_TEST_BATCH_SIZE GREATER 1)
    set_target_properties(${target}_tests PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VOD_TEST_BATCH_SIZE})
    set_source_files_properties(${support} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  # Qt's test library would otherwise pass the build folder in as a
  # definition, making every display test object differ between builds
  # (nothing here looks test data up through it).
  set_target_properties(${target}_tests PROPERTIES QT_TESTCASE_BUILDDIR ".")
  # Suites that open windows (offscreen) carry the label "display", so a run
  # can take them apart from the rest.
  set(labels "")
  if(ARG_ENV)
    set(labels display)
  endif()
  gtest_discover_tests(${target}_tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "${ARG_ENV}" LABELS "${labels}" TIMEOUT 120)
endfunction()
