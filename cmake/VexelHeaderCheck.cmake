# Every header compiles on its own.
#
# The target vexel_header_check (not part of the default build) compiles, for each header of the
# engine, the host layer, the shared templates, the vexel program and the test support, a generated
# source that includes that header and nothing else, without precompiled headers and without unity
# groups: a header that leans on something its includer or the precompiled headers happened to
# bring fails here. scripts/test.sh builds it before the tests run.
function(vexel_header_check)
  set(roots h rtm host tools)
  if(VEXEL_BUILD_TESTS)
    list(APPEND roots tests/support)
  endif()
  set(headers "")
  foreach(r ${roots})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${r}/*.h)
    list(APPEND headers ${found})
  endforeach()
  list(SORT headers)
  set(sources "")
  foreach(h ${headers})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${h})
    string(MAKE_C_IDENTIFIER "${rel}" id)
    set(out ${PROJECT_BINARY_DIR}/header_check/${id}.cpp)
    # Written only when its text changes, so that a re-run of CMake rebuilds nothing.
    file(CONFIGURE OUTPUT ${out} CONTENT "#include \"${h}\"\n" @ONLY)
    list(APPEND sources ${out})
  endforeach()
  add_library(vexel_header_check OBJECT EXCLUDE_FROM_ALL ${sources})
  set_target_properties(vexel_header_check PROPERTIES DISABLE_PRECOMPILE_HEADERS ON UNITY_BUILD OFF)
  target_link_libraries(vexel_header_check PRIVATE vexel_cli rtm vexel_host TBB::tbb Boost::headers
                        nlohmann_json::nlohmann_json)
  if(VEXEL_BUILD_TESTS)
    target_link_libraries(vexel_header_check PRIVATE vexel_test_support)
  endif()
  target_include_directories(vexel_header_check PRIVATE ${LEMON_INCLUDE_DIRS} ${TCL_INCLUDE_PATH})
endfunction()
