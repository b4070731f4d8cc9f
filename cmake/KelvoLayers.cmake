# The debugger's libraries depend only downwards. Each library states its layer
# and the libraries it may link; kelvo_check_layers(), run once at the end of
# configuring, fails when a library links something outside its list or when
# its list names a library of the same or a higher layer. A lower layer that
# needs an upper layer's service declares a small interface of its own, and the
# upper layer registers its implementation at start-up.
#
#   kelvo_layer(<target> <layer> [MAY_LINK <libraries...>])
#
# <layer> is one of KELVO_LAYERS (bottom first). MAY_LINK lists every library
# the target links, our own and outside ones (Qt, libiberty, ...); only our own
# layered libraries are ranked.

set(KELVO_LAYERS system util elf_parser elf target symbols trace project gui dialogs windows app
  CACHE INTERNAL "Layers of the debugger's libraries, bottom first")

function(kelvo_layer target layer)
  cmake_parse_arguments(L "" "" "MAY_LINK" ${ARGN})
  list(FIND KELVO_LAYERS "${layer}" rank)
  if(rank LESS 0)
    message(FATAL_ERROR "kelvo_layer(${target}): unknown layer '${layer}' (layers: ${KELVO_LAYERS})")
  endif()
  set_property(TARGET ${target} PROPERTY KELVO_LAYER "${layer}")
  set_property(TARGET ${target} PROPERTY KELVO_MAY_LINK "${L_MAY_LINK}")
  set_property(GLOBAL APPEND PROPERTY KELVO_LAYERED_TARGETS ${target})
endfunction()

# The libraries a target links directly, with CMake's $<LINK_ONLY:...> wrapper
# of the private links of static libraries removed.
function(_kelvo_direct_links target out)
  get_target_property(type ${target} TYPE)
  set(links "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(own ${target} LINK_LIBRARIES)
    if(own)
      list(APPEND links ${own})
    endif()
  endif()
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND links ${iface})
  endif()
  set(result "")
  foreach(l IN LISTS links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
    # A link added from another folder is wrapped in CMake's ::@ scope markers.
    string(REGEX REPLACE "^::@(\\(0x[0-9a-fA-F]+\\))?$" "" l "${l}")
    if(l)
      list(APPEND result "${l}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(kelvo_check_layers)
  get_property(targets GLOBAL PROPERTY KELVO_LAYERED_TARGETS)
  set(errors "")
  foreach(t IN LISTS targets)
    get_target_property(layer ${t} KELVO_LAYER)
    list(FIND KELVO_LAYERS "${layer}" rank)
    get_target_property(allowed ${t} KELVO_MAY_LINK)
    if(NOT allowed)
      set(allowed "")
    endif()
    foreach(a IN LISTS allowed)
      if(TARGET ${a})
        get_target_property(alayer ${a} KELVO_LAYER)
        if(alayer)
          list(FIND KELVO_LAYERS "${alayer}" arank)
          if(NOT arank LESS rank)
            string(APPEND errors "  ${t} (layer ${layer}) may not link ${a} (layer ${alayer}): not below it\n")
          endif()
        endif()
      endif()
    endforeach()
    _kelvo_direct_links(${t} links)
    foreach(l IN LISTS links)
      if(NOT l IN_LIST allowed)
        string(APPEND errors "  ${t} (layer ${layer}) links ${l}, which its MAY_LINK list does not name\n")
      endif()
    endforeach()
  endforeach()
  if(errors)
    message(FATAL_ERROR "Library layering broken (each library may only link the layers below it):\n${errors}")
  endif()
endfunction()

#   kelvo_forbid_includes(<target> <regex>)
# For two libraries that share a folder: fails configuring when an #include line
# of one of the target's sources (or of the header beside each source) matches
# the regex.
function(kelvo_forbid_includes target regex)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(errors "")
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.(c|cpp)$" OR IS_ABSOLUTE "${src}")
      continue()
    endif()
    string(REGEX REPLACE "\\.(c|cpp)$" ".h" header "${src}")
    foreach(file IN ITEMS ${src} ${header})
      if(NOT EXISTS ${dir}/${file})
        continue()
      endif()
      set_property(DIRECTORY ${dir} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/${file})
      file(STRINGS ${dir}/${file} includes REGEX "^[ \t]*#[ \t]*include")
      foreach(line IN LISTS includes)
        if(line MATCHES "${regex}")
          string(APPEND errors "  ${file}: ${line}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(errors)
    message(FATAL_ERROR "${target} may not include these headers of a layer above it:\n${errors}")
  endif()
endfunction()
