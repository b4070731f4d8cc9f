# Run by CTest before and after the tests (cmake -P): every test program runs with
# a temporary folder of its own in the build tree (TMPDIR, cmake/KelvoTesting.cmake),
# and a test leaves nothing there: a folder a test removed and something wrote into
# again later (a program it started that outlived it, a file written at the exit for
# a project whose folder went) shows here.
#   -DMODE=clear|check -DFOLDER=<the folder of the programs' folders>
# clear empties each program's folder (kept: CTest made them when it read the tests);
# check fails naming what is left in them.

# Qt's runtime folder where XDG_RUNTIME_DIR is not set: made once in the temporary
# folder and kept, as it is in /tmp.
set(_kelvo_qt_runtime_folder "^runtime-")

file(GLOB programs LIST_DIRECTORIES true "${FOLDER}/*")
list(SORT programs)
if(MODE STREQUAL "clear")
  foreach(program IN LISTS programs)
    if(IS_DIRECTORY "${program}")
      file(GLOB entries LIST_DIRECTORIES true "${program}/*" "${program}/.*")
      if(entries)
        file(REMOVE_RECURSE ${entries})
      endif()
    else()
      file(REMOVE "${program}")
    endif()
  endforeach()
  message(STATUS "The tests' temporary folders in ${FOLDER} are empty.")
elseif(MODE STREQUAL "check")
  set(left "")
  foreach(program IN LISTS programs)
    get_filename_component(program_name "${program}" NAME)
    file(GLOB entries LIST_DIRECTORIES true "${program}/*" "${program}/.*")
    list(SORT entries)
    foreach(entry IN LISTS entries)
      get_filename_component(entry_name "${entry}" NAME)
      if(entry_name MATCHES "${_kelvo_qt_runtime_folder}")
        continue()
      endif()
      # Each file below a folder left, the folder itself when it is empty.
      set(below "")
      if(IS_DIRECTORY "${entry}")
        file(GLOB_RECURSE below "${entry}/*")
      endif()
      if(below)
        list(SORT below)
        foreach(file IN LISTS below)
          file(RELATIVE_PATH shown "${program}" "${file}")
          list(APPEND left "${program_name}: ${shown}")
        endforeach()
      else()
        list(APPEND left "${program_name}: ${entry_name}")
      endif()
    endforeach()
  endforeach()
  if(left)
    list(LENGTH left count)
    list(JOIN left "\n  " shown)
    message(FATAL_ERROR "The tests left ${count} entries in their temporary folders (${FOLDER}):\n  ${shown}")
  endif()
  message(STATUS "The tests left nothing in their temporary folders.")
else()
  message(FATAL_ERROR "MODE must be clear or check")
endif()
