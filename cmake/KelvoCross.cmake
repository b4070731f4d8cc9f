# Cross-built target programs (demofirm, test fixtures) made with the bare-metal
# toolchains. They are custom commands, not CMake languages, so the host build
# keeps one configuration and a missing toolchain only removes these programs.
#
#   kelvo_cross_program(<target>
#       TOOLCHAIN arm|arm-clang|riscv|riscv32-clang|riscv64-clang
#                                     # *-clang: compiled by clang, linked by the gcc of the
#                                     # family (its C library and start-up files)
#       OUTPUT <file name of the ELF, in the current binary dir>
#       SOURCES <files...>            # .c .cpp .S .s, relative to the current source dir
#       [FLAGS <compile and link flags...>]
#       [LINK_FLAGS <link-only flags...>]
#       [LINK_DEPENDS <files...>]     # linker scripts and the like
#       [NO_CACHE])                   # compile without ccache: for objects whose
#                                     # side outputs ccache does not restore
#                                     # (gcc's -fcallgraph-info .ci files)
#
# Sets <target>_ELF in the caller's scope to the full path of the ELF and
# <target>_TARGET to the target's name, both "" when the toolchain is missing (then
# no target is created), so a test names the program's path and its target in its
# DEFINITIONS and DEPENDS without asking whether it was built; the target's
# KELVO_ELF property holds the same path for other folders.

find_program(KELVO_ARM_GXX arm-none-eabi-g++)
# The clang that builds ARM and RISC-V programs (the name is the first family it served).
find_program(KELVO_ARM_CLANG NAMES clang-14 clang)
find_program(KELVO_RISCV_GXX riscv64-unknown-elf-g++)

function(kelvo_cross_program target)
  cmake_parse_arguments(X "NO_CACHE" "TOOLCHAIN;OUTPUT" "SOURCES;FLAGS;LINK_FLAGS;LINK_DEPENDS" ${ARGN})
  set(link_cc "")
  if(X_TOOLCHAIN STREQUAL "arm")
    set(cc "${KELVO_ARM_GCC}")
    set(cxx "${KELVO_ARM_GXX}")
  elseif(X_TOOLCHAIN STREQUAL "arm-clang")
    set(cc "")
    if(KELVO_ARM_CLANG AND KELVO_ARM_GCC)
      set(cc "${KELVO_ARM_CLANG};--target=arm-none-eabi")
      set(cxx "${cc}")
      set(link_cc "${KELVO_ARM_GCC}")
    endif()
  elseif(X_TOOLCHAIN STREQUAL "riscv")
    set(cc "${KELVO_RISCV_GCC}")
    set(cxx "${KELVO_RISCV_GXX}")
  elseif(X_TOOLCHAIN MATCHES "^(riscv32|riscv64)-clang$")
    set(cc "")
    if(KELVO_ARM_CLANG AND KELVO_RISCV_GCC)
      set(cc "${KELVO_ARM_CLANG};--target=${CMAKE_MATCH_1}-unknown-elf")
      set(cxx "${cc}")
      set(link_cc "${KELVO_RISCV_GCC}")
    endif()
  else()
    message(FATAL_ERROR "kelvo_cross_program(${target}): TOOLCHAIN must be arm, arm-clang, riscv, riscv32-clang or riscv64-clang")
  endif()
  if(NOT cc)
    set(${target}_ELF "" PARENT_SCOPE)
    set(${target}_TARGET "" PARENT_SCOPE)
    return()
  endif()

  set(launcher "")
  if(CCACHE_PROGRAM AND NOT X_NO_CACHE)
    set(launcher ${KELVO_CROSS_CCACHE_LAUNCHER})
  endif()
  # Made here rather than by a step of each object's command: a cmake process per
  # object costs more than many of the compiles.
  set(objdir ${CMAKE_CURRENT_BINARY_DIR}/${target}.objs)
  file(MAKE_DIRECTORY ${objdir})
  set(objects "")
  set(linker "${cc}")
  foreach(src IN LISTS X_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(ext ${src} LAST_EXT)
    string(MAKE_C_IDENTIFIER ${src} objname)
    set(obj ${objdir}/${objname}.o)
    set(compiler "${cc}")
    if(ext STREQUAL ".cpp" OR ext STREQUAL ".cc")
      set(compiler "${cxx}")
      set(linker "${cxx}")
    endif()
    # The depfile names the object as Ninja does (from the build's top folder) and
    # its headers by absolute paths (every -I is one), so Ninja reads it as the
    # compiler writes it: no `cmake -E cmake_transform_depfile` after each compile.
    file(RELATIVE_PATH obj_rel ${CMAKE_BINARY_DIR} ${obj})
    cmake_policy(PUSH)
    cmake_policy(SET CMP0116 OLD)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${launcher} ${compiler} ${X_FLAGS} -MD -MF ${obj}.d -MT ${obj_rel} -c ${abs} -o ${obj}
      DEPENDS ${abs}
      DEPFILE ${obj}.d
      COMMENT "Cross-compiling ${target}: ${src}"
      VERBATIM)
    cmake_policy(POP)
    list(APPEND objects ${obj})
  endforeach()

  if(link_cc)
    set(linker "${link_cc}")
  endif()
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${X_OUTPUT})
  set(link_deps "")
  foreach(dep IN LISTS X_LINK_DEPENDS)
    get_filename_component(abs ${dep} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND link_deps ${abs})
  endforeach()
  add_custom_command(OUTPUT ${elf}
    COMMAND ${linker} ${X_FLAGS} ${objects} ${X_LINK_FLAGS} -o ${elf}
    DEPENDS ${objects} ${link_deps}
    COMMENT "Linking ${X_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${elf})
  set_target_properties(${target} PROPERTIES KELVO_ELF ${elf})
  set(${target}_ELF ${elf} PARENT_SCOPE)
  set(${target}_TARGET ${target} PARENT_SCOPE)
endfunction()

# Link flags for a picolibc RISC-V program that runs from RAM under kelvo-sim and
# QEMU's virt board: picolibc's own linker script with its initialised data placed
# where it runs (the loader places segments at their run addresses), code at
# 0x80000000 and RAM at 0x80200000, 2 MiB each. Sets <out_var> to the flags, or to
# "" when picolibc is not installed.
function(kelvo_picolibc_ram_link out_var)
  find_file(KELVO_PICOLIBC_LD picolibc.ld PATHS /usr/lib/picolibc/riscv64-unknown-elf/lib NO_DEFAULT_PATH)
  if(NOT KELVO_PICOLIBC_LD)
    set(${out_var} "" PARENT_SCOPE)
    return()
  endif()
  file(READ ${KELVO_PICOLIBC_LD} _ld)
  string(REPLACE ">ram AT>flash" ">ram AT>ram" _ld "${_ld}")
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/picolibc_ram.ld CONTENT "${_ld}" @ONLY)
  set(${out_var} -T ${CMAKE_CURRENT_BINARY_DIR}/picolibc_ram.ld -Wl,--defsym=__flash=0x80000000
      -Wl,--defsym=__flash_size=0x200000 -Wl,--defsym=__ram=0x80200000 -Wl,--defsym=__ram_size=0x200000 PARENT_SCOPE)
endfunction()
