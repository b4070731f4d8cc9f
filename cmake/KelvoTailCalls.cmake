# Whether the simulator's handlers go on into the next one by a jump in this build.
#
# Each handler ends in a call of the next one in tail position (simserver/core/simulator.h).
# Whether the compiler makes that call a jump depends on the compiler and on every flag
# the build gives it: GCC makes such jumps from -O2 only, and not where AddressSanitizer
# guards a handler's locals; clang 14 makes none at -O1, and at -O2 none in a handler that
# handed a local's address to a call (the accesses outside the memory windows, the slow
# twins of the handler frame). A build whose handlers nest a frame each must hand control
# back to the run loop before the stack runs out, so the run loops check a stack floor at
# every jump unless KELVO_TAIL_CALLS says they need not (simserver/core/run_loops.h).
#
# kelvo_tail_calls(<target> [HANDLER_OPTIONS <option>...]) gives <target> the definition
# KELVO_TAIL_CALLS, publicly, in each configuration whose flags make the jumps: a small
# chain of handlers in their shape (cmake/tail_call_check.cpp) is built and run with the
# configuration's flags and this folder's compile and link options, once as they stand
# (the run loops) and once with HANDLER_OPTIONS added (the handler libraries' own
# options). A build whose programs cannot run here (cross compiling without an
# emulator) gets no definition: the stack floor is always right, only slower.
# The answers are kept in the cache until the compiler, the flags or the check change.
function(kelvo_tail_calls target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HANDLER_OPTIONS")
  set(_source ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tail_call_check.cpp)
  # The check reads the stack as the run loops do (stack_position.h).
  get_filename_component(_core ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../simserver/core ABSOLUTE)
  get_directory_property(_options COMPILE_OPTIONS)
  get_directory_property(_links LINK_OPTIONS)
  if(CMAKE_CONFIGURATION_TYPES)
    set(_configs ${CMAKE_CONFIGURATION_TYPES})
  else()
    set(_configs ${CMAKE_BUILD_TYPE})
  endif()
  file(SHA256 ${_source} _check_hash)
  file(SHA256 ${_core}/stack_position.h _stack_hash)
  set(_source_hash "${_check_hash}${_stack_hash}")
  set(_jumping "")
  foreach(_config IN LISTS _configs)
    string(TOUPPER "${_config}" _upper)
    set(_key "${CMAKE_CXX_COMPILER}|${CMAKE_CXX_COMPILER_VERSION}|${CMAKE_CXX_FLAGS}|${CMAKE_CXX_FLAGS_${_upper}}"
             "${_options}|${_links}|${arg_HANDLER_OPTIONS}|${CMAKE_POSITION_INDEPENDENT_CODE}"
             "${CMAKE_CROSSCOMPILING}|${CMAKE_CROSSCOMPILING_EMULATOR}|${_source_hash}")
    string(SHA256 _key "${_key}")
    if(NOT "${KELVO_TAIL_CALLS_KEY_${_upper}}" STREQUAL "${_key}")
      message(CHECK_START "Simulator handlers jump to the next one (${_config})")
      set(_answer ON)
      if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
        set(_answer OFF)
        set(_why "cross compiling")
      else()
        set(CMAKE_TRY_COMPILE_CONFIGURATION ${_config})
        foreach(_set base handlers)
          set(_set_options ${_options})
          if(_set STREQUAL "handlers")
            list(APPEND _set_options ${arg_HANDLER_OPTIONS})
          endif()
          try_run(_ran _built ${CMAKE_BINARY_DIR}/CMakeFiles/tail_call_check ${_source}
            COMPILE_DEFINITIONS ${_set_options}
            CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${_core}"
            LINK_OPTIONS ${_links}
            CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
            COMPILE_OUTPUT_VARIABLE _compile_output
            RUN_OUTPUT_VARIABLE _run_output)
          # (try_run keeps its answer in the cache, where it would outlive the flags.)
          set(_exit "${_ran}")
          unset(_ran CACHE)
          if(NOT _built OR NOT _exit STREQUAL "0")
            set(_answer OFF)
            if(NOT _built)
              set(_why "the check did not build")
              file(APPEND ${CMAKE_BINARY_DIR}/CMakeFiles/CMakeError.log
                "The tail call check (${_config}, ${_set}) did not build:\n${_compile_output}\n")
            else()
              string(STRIP "${_run_output}" _why)
            endif()
            break()
          endif()
        endforeach()
      endif()
      if(_answer)
        message(CHECK_PASS "yes")
      else()
        message(CHECK_FAIL "no (${_why}): the run loops check the stack at every jump")
      endif()
      set(KELVO_TAIL_CALLS_${_upper} ${_answer} CACHE INTERNAL "")
      set(KELVO_TAIL_CALLS_KEY_${_upper} ${_key} CACHE INTERNAL "")
    endif()
    if(KELVO_TAIL_CALLS_${_upper})
      list(APPEND _jumping ${_config})
    endif()
  endforeach()
  if(_jumping)
    list(JOIN _jumping "," _jumping)
    target_compile_definitions(${target} PUBLIC $<$<CONFIG:${_jumping}>:KELVO_TAIL_CALLS>)
  endif()
endfunction()
