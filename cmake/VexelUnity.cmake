# Unity builds of the libraries, by folder.
#
# vexel_unity_by_folder(TARGET BATCH) compiles the target's sources in groups of files of one
# folder (CMake's unity build in group mode): the headers and templates the files of a folder
# share are then parsed and instantiated once per group instead of once per file. A folder of n
# files makes ceil(n / BATCH) groups of about equal size, in the order of the file names; a file
# alone in its folder is compiled by itself. The files of one folder may therefore share a unit:
# their file-local names (anonymous namespaces, statics, macros) must differ.
# Off with VEXEL_UNITY_BUILD=OFF, which compiles every file alone.
function(vexel_unity_by_folder target batch)
  if(NOT VEXEL_UNITY_BUILD)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  get_target_property(top ${target} SOURCE_DIR)
  set(folders "")
  foreach(s ${srcs})
    get_filename_component(d ${s} DIRECTORY)
    list(APPEND folders ${d})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(d ${folders})
    set(files "")
    foreach(s ${srcs})
      get_filename_component(sd ${s} DIRECTORY)
      if(sd STREQUAL d)
        list(APPEND files ${s})
      endif()
    endforeach()
    list(LENGTH files n)
    if(n LESS 2)
      continue()
    endif()
    list(SORT files)
    math(EXPR groups "(${n} + ${batch} - 1) / ${batch}")
    file(RELATIVE_PATH rel ${top} ${d})
    string(REPLACE "/" "_" rel "${rel}")
    if(rel STREQUAL "")
      set(rel ${target})
    endif()
    set(i 0)
    foreach(s ${files})
      math(EXPR g "${i} * ${groups} / ${n}")
      set_source_files_properties(${s} PROPERTIES UNITY_GROUP "${rel}_${g}")
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC warns of a class that uses a type of an anonymous namespace once the file is included
  # rather than compiled itself; each unit is still one library's code, so nothing is shared.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()
