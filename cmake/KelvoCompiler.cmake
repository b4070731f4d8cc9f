# Compiler settings shared by every host target: warnings, ccache, sanitizers.

# Host objects: ccache sees every path relative to the checkout (its base
# directory) and the objects hold no absolute path of it (-ffile-prefix-map), so
# a clean clone in another folder hits the cache that an earlier clone filled.
# Their debug paths read relative to the checkout (gdb run from there finds them).
#
# The cross-built programs (demofirm, the fixtures) are what a user and the
# tests open in the debugger: their objects record the real absolute paths
# (cmake/KelvoCross.cmake), so the sources are found from any clone and any
# build folder. ccache still serves them, but only to the same folder, since
# their debug information names it.
find_program(CCACHE_PROGRAM ccache)
# The launcher runs once per compile, about a thousand times in a clean build:
# coreutils' env starts in a millisecond, `cmake -E env` takes some 25 ms of CPU.
find_program(KELVO_ENV_PROGRAM env)
if(KELVO_ENV_PROGRAM)
  set(_kelvo_env ${KELVO_ENV_PROGRAM})
else()
  set(_kelvo_env ${CMAKE_COMMAND} -E env)
endif()
if(CCACHE_PROGRAM)
  set(KELVO_CCACHE_LAUNCHER ${_kelvo_env} CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${KELVO_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KELVO_CCACHE_LAUNCHER})
  # No base directory: ccache would pass the sources as paths relative to the
  # object's folder, and the objects would then name folders of the clone that
  # filled the cache.
  set(KELVO_CROSS_CCACHE_LAUNCHER ${_kelvo_env} --unset=CCACHE_BASEDIR ${CCACHE_PROGRAM})
endif()
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)

# The product's own libraries are static in the programs users run. The test
# build makes them shared: several hundred test programs then each link a few
# megabytes of their own code instead of copying the libraries (150-250 MB each
# with sanitizers and debug information), which is most of a clean build's link
# time and disk.
option(KELVO_SHARED_LIBS "Build the product's libraries as shared libraries (the test build)" OFF)
if(KELVO_SHARED_LIBS)
  set(KELVO_LIBRARY_TYPE SHARED)
  # A library's calls to its own functions and its vtables' slots for them are
  # bound when it is linked: no PLT slot and no symbol lookup per function when
  # each test process loads it. Functions only: data (type info, Qt's meta-type
  # interfaces, static members) stays one object across the libraries. The test
  # programs are position-independent, so a function's address is the same in
  # every library (Qt's connects by member-function pointer compare them).
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>:LINKER:-Bsymbolic-functions>")
else()
  set(KELVO_LIBRARY_TYPE STATIC)
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Debug CACHE STRING "Build type" FORCE)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# Linked programs keep their debug sections compressed: a sanitizer build with
# several hundred test programs otherwise needs tens of gigabytes of disk. Only
# the link step compresses, so objects (and the compiler cache) stay as they are.
# gdb, addr2line and the sanitizers' symbolizer read compressed sections.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gz KELVO_HAVE_COMPRESSED_DEBUG)
if(KELVO_HAVE_COMPRESSED_DEBUG)
  add_link_options(-gz)
endif()

# lld links the several hundred test programs several times faster than the
# default linker (most of a clean build's link time), and in several threads.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld KELVO_HAVE_LLD)
if(KELVO_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The fuzz targets (fuzz/, tools/run_fuzz.py): clang's libFuzzer with AddressSanitizer
# and UndefinedBehaviorSanitizer. Every object carries the coverage counters libFuzzer's
# search follows (KELVO_FUZZ_COVERAGE), so the libraries a target links guide it; only
# the fuzz programs link the fuzzer's main (fuzz/CMakeLists.txt). The counters alone cost
# the rest of the build nothing to compile and its programs a few percent of their time,
# so test.sh builds the targets in its sanitizer tree instead of compiling the product a
# second time. A folder kept for long runs may add trace-cmp (comparisons that guide the
# search to magic numbers, at several times the counters' cost).
option(KELVO_FUZZ "Build the libFuzzer targets of fuzz/ (clang only; sanitizers address;undefined)" OFF)
set(KELVO_FUZZ_COVERAGE "inline-8bit-counters,pc-table" CACHE STRING
    "The -fsanitize-coverage of every object of a KELVO_FUZZ build")
if(KELVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KELVO_FUZZ needs clang (CC=clang-14 CXX=clang++-14), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  if(NOT KELVO_SANITIZE)
    set(KELVO_SANITIZE "address;undefined" CACHE STRING "" FORCE)
  endif()
  add_compile_options(-fsanitize-coverage=${KELVO_FUZZ_COVERAGE})
endif()
# kelvo_fuzz_plain(<target>...): in a KELVO_FUZZ build the target compiles without the
# coverage counters. For simulator code the fuzz targets do not feed input to
# (instruction handlers run what the decoder made, the RISC-V core runs nothing the
# ARM chip of fuzz_rsp_server loads) they guide nothing, and they would slow every
# instruction of every simulated session of the tests.
set(KELVO_FUZZ_PLAIN_OPTIONS "")
if(KELVO_FUZZ)
  set(KELVO_FUZZ_PLAIN_OPTIONS -fno-sanitize-coverage=${KELVO_FUZZ_COVERAGE})
endif()
function(kelvo_fuzz_plain)
  foreach(t IN LISTS ARGN)
    target_compile_options(${t} PRIVATE ${KELVO_FUZZ_PLAIN_OPTIONS})
  endforeach()
endfunction()

# GCC's "undefined" group leaves out the float-to-integer cast check (clang's
# includes it): an out-of-range cast is undefined behaviour like any other, so
# it is named on its own and, like the rest, stops the program.
if(KELVO_SANITIZE)
  set(_kelvo_san_list ${KELVO_SANITIZE})
  if("undefined" IN_LIST KELVO_SANITIZE)
    list(APPEND _kelvo_san_list float-cast-overflow)
  endif()
  list(JOIN _kelvo_san_list "," _kelvo_san)
  add_compile_options(-fsanitize=${_kelvo_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if("undefined" IN_LIST KELVO_SANITIZE)
    add_compile_options(-fno-sanitize-recover=float-cast-overflow)
  endif()
  add_link_options(-fsanitize=${_kelvo_san})
endif()

# An optimisation level for the product's own code in a build whose type leaves it at
# -O0 (CMakeLists.txt applies it to the product's folders, not to the tests, benchmarks
# or fuzz harnesses). test.sh gives its sanitizer build -O1: the tests spend most of
# their processor time in the product and the Qt code it inlines, and at -O0 the suite
# took 30 % more of it. The generated instruction handlers keep -O0
# (kelvo_handlers_unoptimised): optimising them costs far more build than it saves.
set(KELVO_PRODUCT_OPTIMIZE "" CACHE STRING "Optimisation flag for the product's code in a Debug build, e.g. -O1")
function(kelvo_handlers_unoptimised)
  if(KELVO_PRODUCT_OPTIMIZE)
    foreach(t IN LISTS ARGN)
      target_compile_options(${t} PRIVATE -O0)
    endforeach()
  endif()
endfunction()

# Unity builds: the product's libraries compile their sources in batches, one
# compile per batch, so the headers the files of a library share are parsed
# once per batch instead of once per file (most of a clean build's CPU time).
# The files of a batch share one translation unit: a file-local name (static,
# anonymous namespace, macro) is unique within its library, and a file that
# cannot share is marked SKIP_UNITY_BUILD_INCLUSION with the reason.
# tools/check_unity_names.py lists the file-local names two files would share.
# kelvo_unity_build(ON|OFF) turns the batches on or off for the targets a
# folder defines after it.
option(KELVO_UNITY_BUILD "Compile each library's sources in batches (unity build)" ON)
set(KELVO_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
macro(kelvo_unity_build state)
  if(KELVO_UNITY_BUILD AND ${state})
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KELVO_UNITY_BATCH_SIZE})
  else()
    set(CMAKE_UNITY_BUILD OFF)
  endif()
endmacro()

# Every target sees the generated headers (version, tables made by generators).
include_directories(${CMAKE_BINARY_DIR}/generated)

# Code that computes a simulated core's floating point in the host's environment (its
# rounding mode set from the core's, the core's exception flags read from the host's):
# nothing folded or fused across the mode, signalling NaNs kept to the operations that
# quiet them, and rint-family functions that never raise inexact when the compiler
# expands them inline (as GCC does at -O2), so the flags do not depend on the level.
# Clang (the fuzz build) knows neither of the last two; it gets the options it has.
set(KELVO_HOST_FP_OPTIONS -ffp-contract=off -frounding-math)
foreach(_flag -fsignaling-nans -fno-fp-int-builtin-inexact)
  string(MAKE_C_IDENTIFIER "KELVO_HAVE${_flag}" _var)
  check_cxx_compiler_flag(${_flag} ${_var})
  if(${_var})
    list(APPEND KELVO_HOST_FP_OPTIONS ${_flag})
  endif()
endforeach()

# The Qt headers the debugger's window, dialog and main-window code (and the
# tests of it) includes most, precompiled: parsing them is about half of such a
# file's compile time. kelvo_precompile_qt_headers(<target>) gives a library
# its own precompiled header of them.
set(KELVO_QT_PCH_HEADERS
  <QAbstractItemModel> <QAction> <QApplication> <QCheckBox> <QComboBox> <QCoreApplication>
  <QDialog> <QDialogButtonBox> <QDir> <QFile> <QFileInfo> <QFrame> <QHBoxLayout> <QHash>
  <QHeaderView> <QKeyEvent> <QLabel> <QLineEdit> <QList> <QMainWindow> <QMap> <QMenu> <QObject>
  <QPainter> <QPushButton> <QRegularExpression> <QScrollBar> <QSettings> <QString> <QStringList>
  <QTemporaryDir> <QTimer> <QToolButton> <QTreeView> <QVBoxLayout> <QVariant> <QWidget>)
function(kelvo_precompile_qt_headers target)
  target_precompile_headers(${target} PRIVATE ${KELVO_QT_PCH_HEADERS})
endfunction()
