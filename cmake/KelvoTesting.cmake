# Test helpers. Every GoogleTest case becomes its own CTest test; a case that
# calls GTEST_SKIP (a missing peer tool, a missing cross toolchain) shows as
# "Skipped" in CTest, never as passed.

find_package(GTest REQUIRED)
include(GoogleTest)

set(KELVO_TEST_ENV
  "QT_QPA_PLATFORM=offscreen"
  # No symbolizer in the test processes: the leak check at each exit matches
  # fontconfig's lifetime allocations to the suppressions, and the sanitizers'
  # symbolizer would first read every loaded module's debug information (about
  # a second of CPU in each GUI test). Reports name module+offset;
  # tools/ctest_failures.py symbolizes the ones it repeats.
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:symbolize=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/lsan.supp:print_suppressions=0"
  "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1"
  # The probe library as an installed Kelvo finds it beside its program (bin/): a test
  # program lives in another folder, and an attended session whose library is not
  # found shows a person the box that says so. A test of that box unsets it. (A widget
  # test program run by hand sets the same itself: tests/support/qt_test_app.cpp.)
  "KELVO_HOLVEX_INSTALL_PATH=${CMAKE_BINARY_DIR}/bin")

# The test programs' own sources compile without UndefinedBehaviorSanitizer's
# checks: in a file of GoogleTest macros, mocks and Qt test code they double
# the compile time (vptr, null, pointer-overflow, alignment checks on every
# expression of the test bodies), and the faults they catch are in the code
# under test, whose libraries keep every check. AddressSanitizer stays on in
# the test sources (a test's own overflow corrupts what it checks), and the
# programs still link both runtimes (the libraries call the UBSan runtime).
set(KELVO_TEST_SANITIZE_OPTIONS "")
if("undefined" IN_LIST KELVO_SANITIZE)
  set(KELVO_TEST_SANITIZE_OPTIONS -fno-sanitize=undefined,float-cast-overflow)
endif()

# Clang reads a precompiled header in a file that defines more macros than the
# header was made with, or fewer, as long as none is defined otherwise; GCC then
# parses the headers again. With clang every test program that compiles with Qt
# shares the one Qt header below.
set(KELVO_TEST_PCH_SHARED_BY_QT_TESTS FALSE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(KELVO_TEST_PCH_SHARED_BY_QT_TESTS TRUE)
endif()

# GoogleTest's headers, precompiled once and reused by every test program. All
# test programs compile as position-independent code (-fPIC, which Qt needs and
# GCC checks when it reads a precompiled header), so the one header fits all.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/kelvo_gtest_pch_main.cpp
  CONTENT "// Holder of the tests' precompiled GoogleTest header.\n")
add_library(kelvo_gtest_pch OBJECT ${CMAKE_BINARY_DIR}/generated/kelvo_gtest_pch_main.cpp)
target_link_libraries(kelvo_gtest_pch PRIVATE GTest::gtest GTest::gmock)
# (Made with the test sources' sanitizer flags: GCC accepts a header made with
# others, but the inline code it holds keeps the checks it was parsed with.)
target_compile_options(kelvo_gtest_pch PRIVATE -fPIC -Winvalid-pch ${KELVO_TEST_SANITIZE_OPTIONS})
# The regex instances' declarations come with it (tests/support/regex_instances.h).
set(KELVO_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> ${CMAKE_SOURCE_DIR}/tests/support/regex_instances.h)
target_precompile_headers(kelvo_gtest_pch PRIVATE ${KELVO_TEST_PCH_HEADERS})

# The user's own settings folders are the same after a test run as before it
# (every test program runs with folders of its own: tests/support/test_home.cpp).
# Every test requires this fixture, so CTest takes the snapshot first and
# compares last, whatever subset of the tests runs.
if(DEFINED ENV{XDG_CONFIG_HOME} AND NOT "$ENV{XDG_CONFIG_HOME}" STREQUAL "")
  set(_kelvo_user_config "$ENV{XDG_CONFIG_HOME}")
else()
  set(_kelvo_user_config "$ENV{HOME}/.config")
endif()
# (The folders go as one argument: "|" between them, a list would split it.)
set(_kelvo_settings_folders "${_kelvo_user_config}/Tolvan|${_kelvo_user_config}/Unknown Organization|$ENV{HOME}/.qttest|$ENV{HOME}/.local/share/Tolvan")
foreach(_mode snapshot compare)
  set(_kelvo_settings_check_${_mode}
    ${CMAKE_COMMAND} -DMODE=${_mode} -DSTATE=${CMAKE_BINARY_DIR}/user_settings_before.txt
    "-DFOLDERS=${_kelvo_settings_folders}" -P ${CMAKE_SOURCE_DIR}/cmake/KelvoUserSettingsCheck.cmake)
endforeach()
add_test(NAME UserSettings.SnapshotBeforeTheTests COMMAND ${_kelvo_settings_check_snapshot})
add_test(NAME UserSettings.UnchangedByTheTests COMMAND ${_kelvo_settings_check_compare})
set_tests_properties(UserSettings.SnapshotBeforeTheTests PROPERTIES FIXTURES_SETUP kelvo_user_settings)
set_tests_properties(UserSettings.UnchangedByTheTests PROPERTIES FIXTURES_CLEANUP kelvo_user_settings)

# Every test program runs with a temporary folder of its own in the build tree
# (TMPDIR: <build>/tmp/<program>), emptied before the tests; a test leaves nothing
# there (cmake/KelvoTempFolderCheck.cmake names what it finds after them, with the
# program that left it). Every test requires this fixture as it does the one above.
# (Shared with every test program of the machine, whatever their TMPDIR: the port
# reservations of FreeTcpPort in /tmp.)
set(KELVO_TEST_TMP ${CMAKE_BINARY_DIR}/tmp)
foreach(_mode clear check)
  set(_kelvo_temp_check_${_mode}
    ${CMAKE_COMMAND} -DMODE=${_mode} -DFOLDER=${KELVO_TEST_TMP} -P ${CMAKE_SOURCE_DIR}/cmake/KelvoTempFolderCheck.cmake)
endforeach()
add_test(NAME TempFolder.ClearedBeforeTheTests COMMAND ${_kelvo_temp_check_clear})
add_test(NAME TempFolder.NothingLeftByTheTests COMMAND ${_kelvo_temp_check_check})
set_tests_properties(TempFolder.ClearedBeforeTheTests PROPERTIES FIXTURES_SETUP kelvo_temp_folder)
set_tests_properties(TempFolder.NothingLeftByTheTests PROPERTIES FIXTURES_CLEANUP kelvo_temp_folder)

# The widget tests (those that create the QApplication of qt_test_app.cpp) reuse
# a second header that also holds the Qt headers they and the windows they test
# include most: parsing Qt takes about half of such a file's compile time.
if(KELVO_BUILD_GUI)
  # Without QtTest: its headers read QT_TESTCASE_BUILDDIR, which each test
  # defines as its own folder, so a header holding them fits no other test.
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_library(kelvo_gtest_qt_pch OBJECT ${CMAKE_BINARY_DIR}/generated/kelvo_gtest_pch_main.cpp)
  target_link_libraries(kelvo_gtest_qt_pch PRIVATE GTest::gtest GTest::gmock Qt6::Widgets)
  target_compile_options(kelvo_gtest_qt_pch PRIVATE -fPIC -Winvalid-pch ${KELVO_TEST_SANITIZE_OPTIONS})
  set(_qt_test_pch_headers "")
  if(KELVO_TEST_PCH_SHARED_BY_QT_TESTS)
    # QtTest's headers too (a second or so of each file that includes them), made
    # with its include folders and QT_TESTLIB_LIB but without the per-test folder
    # macros Qt6::Test defines: clang takes a header made without a macro the
    # file defines, and no test uses QFINDTESTDATA, the one place they matter.
    find_package(Qt6 REQUIRED COMPONENTS Test)
    target_include_directories(kelvo_gtest_qt_pch SYSTEM PRIVATE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(kelvo_gtest_qt_pch PRIVATE QT_TESTLIB_LIB)
    set(_qt_test_pch_headers <QTest> <QSignalSpy>)
  endif()
  target_precompile_headers(kelvo_gtest_qt_pch PRIVATE ${KELVO_TEST_PCH_HEADERS} ${KELVO_QT_PCH_HEADERS}
    ${_qt_test_pch_headers})
endif()

# kelvo_links_qt(<out> <libs...>): whether a program linking <libs> compiles with
# Qt's headers, that is reaches a Qt module through the libraries' public links.
function(kelvo_links_qt out)
  set(pending ${ARGN})
  set(seen "")
  set(found FALSE)
  while(pending AND NOT found)
    list(POP_FRONT pending lib)
    if(lib MATCHES "^Qt6::")
      set(found TRUE)
    elseif(TARGET ${lib} AND NOT lib IN_LIST seen)
      list(APPEND seen ${lib})
      get_target_property(links ${lib} INTERFACE_LINK_LIBRARIES)
      if(links)
        # A static library's private links come as $<LINK_ONLY:...>: no headers.
        list(FILTER links EXCLUDE REGEX "^\\$<")
        list(APPEND pending ${links})
      endif()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Test binaries that also run under ThreadSanitizer (build with KELVO_SANITIZE=thread
# and build the target kelvo_tsan_tests; run with ctest -L tsan).
add_custom_target(kelvo_tsan_tests)

# The simulator's lock-step and whole-program tests, also run against an optimised
# (Release) build of the simulator libraries: floating-point and other faults that only
# optimised code shows (build the target kelvo_release_sim_tests; run with
# ctest -L release-sim).
add_custom_target(kelvo_release_sim_tests)

# The programs that draw a window into a picture for a person to look at (no
# test runs them) are built on request only: `cmake --build <dir> --target
# kelvo_screenshot_tools`. A clean test build then spends no time on them.
add_custom_target(kelvo_screenshot_tools)
function(kelvo_screenshot_tool target)
  set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  # The session, the waits and the ports every such program shares (screenshot_session.h,
  # screenshot_waits.h).
  target_link_libraries(${target} PRIVATE kelvo_test_support kelvo_target_test_support)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  add_dependencies(kelvo_screenshot_tools ${target})
  # The core-support plug-ins the session loads from beside the program.
  foreach(plugin coresupport_arm coresupport_riscv)
    if(TARGET ${plugin})
      add_dependencies(${target} ${plugin})
    endif()
  endforeach()
endfunction()

#   kelvo_add_gtest(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>]
#                   [DEPENDS <targets...>] [DEFINITIONS <defs...>] [TSAN] [RELEASE_SIM] [TIMEOUT <s>]
#                   [RESOURCE_LOCK <name>])
# LABELS name the peers a test needs (qemu, gdb, cross, llvm, unicorn, xz ...).
# RESOURCE_LOCK names what the test's cases may not share with others at once
# (a fixed port of a program they start).
# DEPENDS names targets (cross-built fixtures, programs) built before the test.
function(kelvo_add_gtest name)
  cmake_parse_arguments(T "TSAN;RELEASE_SIM" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS;DEPENDS;DEFINITIONS" ${ARGN})
  # The widget tests' QApplication is compiled once for all of them (tests/CMakeLists.txt).
  set(pch kelvo_gtest_pch)
  set(widgets_test FALSE)
  list(FIND T_SOURCES ${CMAKE_SOURCE_DIR}/tests/support/qt_test_app.cpp _qt_app_at)
  if(_qt_app_at GREATER -1 AND TARGET kelvo_qt_test_app)
    list(REMOVE_AT T_SOURCES ${_qt_app_at})
    list(APPEND T_SOURCES $<TARGET_OBJECTS:kelvo_qt_test_app>)
    set(pch kelvo_gtest_qt_pch)
    set(widgets_test TRUE)
  elseif(KELVO_TEST_PCH_SHARED_BY_QT_TESTS AND TARGET kelvo_gtest_qt_pch)
    # Every other program that compiles with Qt's headers reads them from the
    # widget tests' header too (they are most of such a file's compile time).
    kelvo_links_qt(uses_qt ${T_LIBS})
    if(uses_qt)
      set(pch kelvo_gtest_qt_pch)
    endif()
  endif()
  # A product source compiled into a test program beside the product's library
  # defines its functions twice: the shared libraries of the test build let the
  # program's copy win, the static ones of the default build fail the link.
  set(tests_dir "${CMAKE_SOURCE_DIR}/tests")
  foreach(src IN LISTS T_SOURCES)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${src}" NORMALIZE in_checkout)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${src}" NORMALIZE generated)
    cmake_path(IS_PREFIX tests_dir "${src}" NORMALIZE in_tests)
    if(IS_ABSOLUTE "${src}" AND in_checkout AND NOT generated AND NOT in_tests)
      message(FATAL_ERROR "kelvo_add_gtest(${name}): ${src} is a product source; link its library "
        "(or a build of it of the test's own, tests/common/CMakeLists.txt) instead")
    endif()
  endforeach()
  add_executable(${name} ${T_SOURCES})
  # A program of several test files compiles them in unity batches, as the
  # product's libraries do (cmake/KelvoCompiler.cmake).
  set(own_sources ${T_SOURCES})
  list(FILTER own_sources EXCLUDE REGEX "^\\$<")
  list(LENGTH own_sources own_count)
  if(KELVO_UNITY_BUILD AND own_count GREATER 1)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KELVO_UNITY_BATCH_SIZE})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock kelvo_test_home kelvo_test_regex)
  if(widgets_test OR (pch STREQUAL "kelvo_gtest_qt_pch" AND NOT KELVO_TEST_PCH_SHARED_BY_QT_TESTS))
    # The widget tests' QApplication; GCC also takes the header only with the
    # Qt Widgets definitions it was made with.
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_options(${name} PRIVATE -fPIC -Winvalid-pch ${KELVO_TEST_SANITIZE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM ${pch})
  if(T_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${T_DEFINITIONS})
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(labels ${T_LABELS})
  if(T_TSAN)
    list(APPEND labels tsan)
    add_dependencies(kelvo_tsan_tests ${name})
  endif()
  if(T_RELEASE_SIM)
    list(APPEND labels release-sim)
    add_dependencies(kelvo_release_sim_tests ${name})
  endif()
  # The cases are listed when the program is linked, in parallel with the rest
  # of the build, rather than one program after another before CTest runs its
  # first test. A program that cannot list its cases fails its build step.
  # A value-parameterised case is named by its parameter's name alone
  # ("Cores/Sweep.Case/m4"), with no blank in it: CTest's record of each case's
  # time (which starts the long ones first) cannot hold a name with blanks.
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_MODE POST_BUILD
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES
      TIMEOUT ${T_TIMEOUT}
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")

  # gtest_discover_tests flattens PROPERTIES into one list, so a list value
  # (several labels, several environment variables) would keep only its first
  # item. These are set by a script of our own that CTest runs after the
  # discovered tests are defined (the discovery leaves their names in
  # <name>_TESTS).
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props_file}
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    LABELS [==[${labels}]==]\n"
    "    ENVIRONMENT [==[${KELVO_TEST_ENV};TMPDIR=${KELVO_TEST_TMP}/${name}]==]\n"
    "    RESOURCE_LOCK [==[${T_RESOURCE_LOCK}]==]\n"
    "    FIXTURES_REQUIRED [==[kelvo_user_settings;kelvo_temp_folder]==])\n"
    "  file(MAKE_DIRECTORY [==[${KELVO_TEST_TMP}/${name}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})

  # A test in tests/<path> tests the libraries of debugger/<path> and its parent
  # folders (cmake/KelvoLayers.cmake checks that it links nothing above them);
  # its first source's folder names the path.
  list(GET T_SOURCES 0 first)
  get_filename_component(first "${first}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(first "${first}" DIRECTORY)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${first})
  if(NOT rel MATCHES "^\\.\\.")
    set(folders "")
    while(rel AND NOT rel STREQUAL ".")
      list(APPEND folders ${CMAKE_SOURCE_DIR}/debugger/${rel})
      get_filename_component(rel "${rel}" DIRECTORY)
    endwhile()
    if(folders)
      kelvo_layer_test(${name} FOLDERS ${folders})
    endif()
  endif()
endfunction()

#   kelvo_demofirm_elf(<elf_var> [DEPENDS <list_var>])
# Sets <elf_var> to demofirm's ELF (empty when demofirm is not built: no cross
# toolchain) and appends the demofirm target to the list <list_var> when it is.
function(kelvo_demofirm_elf elf_var)
  cmake_parse_arguments(D "" "DEPENDS" "" ${ARGN})
  set(_elf "")
  if(TARGET demofirm)
    get_target_property(_elf demofirm KELVO_ELF)
    if(D_DEPENDS)
      set(_list ${${D_DEPENDS}})
      list(APPEND _list demofirm)
      set(${D_DEPENDS} ${_list} PARENT_SCOPE)
    endif()
  endif()
  set(${elf_var} "${_elf}" PARENT_SCOPE)
endfunction()
