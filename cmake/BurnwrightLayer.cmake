# One static library per layer folder. The sources of a folder are collected by
# glob so that adding a module needs no edit here; the link lines below are what
# enforce the layering (a lower layer never links a higher one).
function(burnwright_layer name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
  else()
    add_library(${name} INTERFACE)
  endif()
  get_target_property(_type ${name} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
endfunction()

# Header rule of a layer: its sources include headers of the named folders of
# src/ only (its own folder included). Link lines cannot see a header-only
# use of a higher layer; this check, run at configure time, can.
function(burnwright_layer_includes dir)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp
       ${PROJECT_SOURCE_DIR}/src/${dir}/*.h)
  foreach(_file ${_files})
    file(STRINGS ${_file} _includes REGEX "^#include \"[a-z]+/")
    foreach(_line ${_includes})
      string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" _folder "${_line}")
      if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${_folder} AND NOT _folder IN_LIST ARGN
         AND NOT _folder STREQUAL dir)
        message(FATAL_ERROR "${_file}: the ${dir} layer may not include ${_folder}/ headers")
      endif()
    endforeach()
  endforeach()
endfunction()
