cmake_policy(SET CMP0057 NEW)

# Layering check: run as `cmake -DROOT=<tree> -P check_layers.cmake`.
# Scans every source and header of every layer folder (and its tests under
# tests/<folder>) and fails when a file includes a project header from a
# layer that its own layer may not use. Project headers are included by
# their path from the tree root ("engine/storage/vodfilemgr.h").

if(NOT ROOT)
  message(FATAL_ERROR "check_layers: ROOT is not set")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

# The layer that owns an include path, or "" when it is no layer's header.
function(owner_of_include path out)
  set(found "")
  foreach(layer ${VOD_LAYERS})
    set(dir ${LAYER_${layer}_DIR})
    string(FIND "${path}" "${dir}/" at)
    if(at EQUAL 0)
      set(found ${layer})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(violations 0)
foreach(layer ${VOD_LAYERS})
  vod_layer_closure(${layer} allowed)
  set(dir ${LAYER_${layer}_DIR})
  file(GLOB_RECURSE files
    "${ROOT}/${dir}/*.h" "${ROOT}/${dir}/*.cpp"
    "${ROOT}/tests/${dir}/*.h" "${ROOT}/tests/${dir}/*.cpp")
  foreach(file ${files})
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" path "${line}")
      owner_of_include("${path}" owner)
      if(owner AND NOT owner IN_LIST allowed)
        file(RELATIVE_PATH rel "${ROOT}" "${file}")
        message(SEND_ERROR "layering: ${rel} (${layer}) includes \"${path}\" of ${owner}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
    # Qt belongs to the user-interface stand-in and the layers above it.
    if(NOT "platform_ui" IN_LIST allowed)
      file(STRINGS "${file}" qt_includes REGEX "^[ \t]*#[ \t]*include[ \t]*<Q[A-Za-z]+")
      if(qt_includes)
        file(RELATIVE_PATH rel "${ROOT}" "${file}")
        message(SEND_ERROR "layering: ${rel} (${layer}) includes Qt")
        math(EXPR violations "${violations} + 1")
      endif()
    endif()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "layering: ${violations} include(s) reach a layer above")
endif()
