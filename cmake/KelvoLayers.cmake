# The debugger's libraries depend only downwards. Each library states its layer
# and the libraries it may link; kelvo_check_layers(), run once at the end of
# configuring, fails when a library links something outside its list or when
# its list names a library of the same or a higher layer. A lower layer that
# needs an upper layer's service declares a small interface of its own, and the
# upper layer registers its implementation at start-up.
#
#   kelvo_layer(<target> <layer> [BUNDLE] [MAY_LINK <libraries...>])
#
# <layer> is one of KELVO_LAYERS (bottom first). MAY_LINK lists every library
# the target links, our own and outside ones (Qt, libiberty, ...); only our own
# layered libraries are ranked. BUNDLE marks an interface library without code
# that gathers the libraries of one layer under one name: it may link libraries
# of its own layer, and its users are ranked against that layer.
#
#   kelvo_layer_test(<test program> FOLDERS <folders...>)
#
# A test program tests the libraries of its folders (the folder of the code it
# tests and that folder's parents). It may link those libraries and libraries
# below the highest of them that it links; nothing above, so a test cannot hide
# an upward dependency that the libraries themselves may not have.

set(_KELVO_LAYERS_DIR ${CMAKE_CURRENT_LIST_DIR})

# The simulator's layers stand on the system layer alone: kelvo-sim links nothing of the
# debugger, and only the debugger's core-support plug-ins (no layer) link the simulator.
set(KELVO_LAYERS system sim_core sim_isa_core sim_exec sim_decode sim_cores sim_server
  util script elf_parser elf device target symbols trace project gui dialogs windows app
  CACHE INTERNAL "Layers of the libraries, bottom first")

function(kelvo_layer target layer)
  cmake_parse_arguments(L "BUNDLE" "" "MAY_LINK" ${ARGN})
  list(FIND KELVO_LAYERS "${layer}" rank)
  if(rank LESS 0)
    message(FATAL_ERROR "kelvo_layer(${target}): unknown layer '${layer}' (layers: ${KELVO_LAYERS})")
  endif()
  if(L_BUNDLE)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      message(FATAL_ERROR "kelvo_layer(${target}): only an interface library can be a bundle")
    endif()
  endif()
  set_property(TARGET ${target} PROPERTY KELVO_LAYER "${layer}")
  set_property(TARGET ${target} PROPERTY KELVO_LAYER_BUNDLE "${L_BUNDLE}")
  set_property(TARGET ${target} PROPERTY KELVO_MAY_LINK "${L_MAY_LINK}")
  set_property(GLOBAL APPEND PROPERTY KELVO_LAYERED_TARGETS ${target})
endfunction()

function(kelvo_layer_test target)
  cmake_parse_arguments(L "" "" "FOLDERS" ${ARGN})
  set_property(TARGET ${target} PROPERTY KELVO_TESTED_FOLDERS "${L_FOLDERS}")
  set_property(GLOBAL APPEND PROPERTY KELVO_LAYERED_TESTS ${target})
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
          get_target_property(bundle ${t} KELVO_LAYER_BUNDLE)
          if(bundle AND arank GREATER rank)
            string(APPEND errors "  ${t} (bundle of layer ${layer}) may not gather ${a} (layer ${alayer}): above it\n")
          elseif(NOT bundle AND NOT arank LESS rank)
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
  _kelvo_check_tests(test_errors)
  string(APPEND errors "${test_errors}")
  if(errors)
    message(FATAL_ERROR "Library layering broken (each library may only link the layers below it):\n${errors}")
  endif()
  _kelvo_check_include_cycles("${targets}")
endfunction()

# Within a folder, the files of a layered library include each other without
# circles (tools/check_include_cycles.py); the circles not yet broken are listed
# in cmake/include_cycles.txt (or the file KELVO_INCLUDE_CYCLES_KNOWN names),
# and the list has to match, so a broken circle cannot come back.
function(_kelvo_check_include_cycles targets)
  set(folders "")
  foreach(t IN LISTS targets)
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    if(NOT sources)
      set(sources "")
    endif()
    list(APPEND folders ${dir})
    foreach(src IN LISTS sources)
      if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.(c|cpp|h)$")
        continue()
      endif()
      get_filename_component(src "${src}" ABSOLUTE BASE_DIR ${dir})
      get_filename_component(src_dir "${src}" DIRECTORY)
      string(FIND "${src_dir}" "${CMAKE_BINARY_DIR}" in_build)
      if(NOT in_build EQUAL 0)
        list(APPEND folders ${src_dir})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  if(NOT DEFINED KELVO_INCLUDE_CYCLES_KNOWN)
    set(KELVO_INCLUDE_CYCLES_KNOWN ${CMAKE_SOURCE_DIR}/cmake/include_cycles.txt)
  endif()
  if(NOT Python3_EXECUTABLE)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
  endif()
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${_KELVO_LAYERS_DIR}/../tools/check_include_cycles.py
            --root ${CMAKE_SOURCE_DIR} --known ${KELVO_INCLUDE_CYCLES_KNOWN} ${folders}
    RESULT_VARIABLE result ERROR_VARIABLE message)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${message}")
  endif()
  if(EXISTS ${KELVO_INCLUDE_CYCLES_KNOWN})
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KELVO_INCLUDE_CYCLES_KNOWN})
  endif()
  _kelvo_check_include_stages("${folders}")
endfunction()

# A folder built in stages holds a table of each unit's stage (stages.tsv); a
# unit may include only its own and the earlier stages, and every unit of the
# folder has a row (tools/check_include_stages.py).
function(_kelvo_check_include_stages folders)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${_KELVO_LAYERS_DIR}/../tools/check_include_stages.py
            --root ${CMAKE_SOURCE_DIR} ${folders}
    RESULT_VARIABLE result ERROR_VARIABLE message)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${message}")
  endif()
  foreach(dir IN LISTS folders)
    if(EXISTS ${dir}/stages.tsv)
      set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/stages.tsv)
    endif()
  endforeach()
endfunction()

# The layered libraries a target reaches: its direct links, and through
# libraries of no layer (test helpers) theirs.
function(_kelvo_layered_reach target out)
  set(todo ${target})
  set(seen "")
  set(result "")
  while(todo)
    list(POP_FRONT todo t)
    _kelvo_direct_links(${t} links)
    foreach(l IN LISTS links)
      if(NOT TARGET ${l} OR l IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${l})
      get_target_property(imported ${l} IMPORTED)
      get_target_property(layer ${l} KELVO_LAYER)
      if(layer)
        list(APPEND result ${l})
      elseif(NOT imported)
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(_kelvo_check_tests out)
  get_property(tests GLOBAL PROPERTY KELVO_LAYERED_TESTS)
  get_property(libs GLOBAL PROPERTY KELVO_LAYERED_TARGETS)
  list(GET KELVO_LAYERS -1 top_layer)
  set(errors "")
  foreach(t IN LISTS tests)
    get_target_property(folders ${t} KELVO_TESTED_FOLDERS)
    # The folders' own libraries; the highest of them the test links sets its limit
    # (the highest of them all when it links none of them).
    set(limit -1)
    set(linked_limit -1)
    _kelvo_layered_reach(${t} reached)
    foreach(l IN LISTS libs)
      get_target_property(dir ${l} SOURCE_DIR)
      if(NOT dir IN_LIST folders)
        continue()
      endif()
      get_target_property(layer ${l} KELVO_LAYER)
      list(FIND KELVO_LAYERS "${layer}" rank)
      if(rank GREATER limit)
        set(limit ${rank})
      endif()
      if(l IN_LIST reached AND rank GREATER linked_limit)
        set(linked_limit ${rank})
      endif()
    endforeach()
    if(limit LESS 0)
      continue()
    endif()
    # A test that links the application runs the program's own start-up: it
    # tests the whole program wherever its folder is.
    set(whole_program FALSE)
    foreach(l IN LISTS reached)
      get_target_property(layer ${l} KELVO_LAYER)
      if(layer STREQUAL top_layer)
        set(whole_program TRUE)
      endif()
    endforeach()
    if(whole_program)
      continue()
    endif()
    if(linked_limit GREATER_EQUAL 0)
      set(limit ${linked_limit})
    endif()
    list(GET KELVO_LAYERS ${limit} limit_name)
    foreach(l IN LISTS reached)
      get_target_property(layer ${l} KELVO_LAYER)
      list(FIND KELVO_LAYERS "${layer}" rank)
      if(rank GREATER limit)
        string(APPEND errors "  test ${t} (of layer ${limit_name}, its folder's) links ${l} (layer ${layer}): above it\n")
      endif()
    endforeach()
  endforeach()
  set(${out} "${errors}" PARENT_SCOPE)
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
