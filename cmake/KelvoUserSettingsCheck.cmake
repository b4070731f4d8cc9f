# Run by CTest before and after the tests (cmake -P): the user's own settings
# folders are the same after a test run as before it.
#   -DMODE=snapshot|compare -DSTATE=<file> -DFOLDERS=<folder|folder...>
# A snapshot names every file and folder below FOLDERS with its time of change;
# compare fails naming what a test run added, changed or removed.

string(REPLACE "|" ";" FOLDERS "${FOLDERS}")

function(kelvo_settings_listing out)
  set(lines "")
  foreach(folder IN LISTS FOLDERS)
    if(NOT EXISTS "${folder}")
      list(APPEND lines "${folder} (absent)")
      continue()
    endif()
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${folder}/*")
    list(SORT entries)
    # The time of change only: it reads as empty for an entry that went away
    # meanwhile, where the size would stop the snapshot (and with it every test).
    foreach(entry IN LISTS entries)
      file(TIMESTAMP "${entry}" changed "%Y-%m-%d %H:%M:%S" UTC)
      list(APPEND lines "${entry} ${changed}")
    endforeach()
  endforeach()
  list(JOIN lines "\n" text)
  set(${out} "${text}\n" PARENT_SCOPE)
endfunction()

kelvo_settings_listing(now)
if(MODE STREQUAL "snapshot")
  file(WRITE "${STATE}" "${now}")
elseif(MODE STREQUAL "compare")
  if(NOT EXISTS "${STATE}")
    message(FATAL_ERROR "No snapshot of the user's settings at ${STATE}")
  endif()
  file(READ "${STATE}" before)
  if(NOT before STREQUAL now)
    string(REPLACE "\n" ";" before_lines "${before}")
    string(REPLACE "\n" ";" now_lines "${now}")
    set(added ${now_lines})
    list(REMOVE_ITEM added ${before_lines})
    set(gone ${before_lines})
    list(REMOVE_ITEM gone ${now_lines})
    list(JOIN added "\n  " added)
    list(JOIN gone "\n  " gone)
    message(FATAL_ERROR "The test run changed the user's settings.\nNow:\n  ${added}\nBefore:\n  ${gone}")
  endif()
  message(STATUS "The user's settings are as they were before the test run.")
else()
  message(FATAL_ERROR "MODE must be snapshot or compare")
endif()
