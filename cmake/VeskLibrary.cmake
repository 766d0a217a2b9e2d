# How every object and library of the project is built.
#
# Instruction sets. Each object library is compiled for exactly one of them, and this file
# is the only place that knows their flags:
#   baseline  any x86-64 processor (SSE2)
#   avx2      AVX2 (with AVX), no AVX-512
#   avx512    AVX-512 F, VL, BW and DQ, which the multi-path libraries' probe requires
#   avx512vbmi2  those four and AVX-512 VBMI2; the streaming engine's fastest W128
#             permutation alone, never any library's code
# Next to the flags the build defines VESK_ISA_LEVEL, from which portable/vesk_isa.hpp
# names the inline namespace (vesk::baseline, vesk::avx2, vesk::avx512,
# vesk::avx512vbmi2) that every internal function of the object lives in.
#
# Each set starts from -march=x86-64, so that a -march among the caller's flags
# (CMAKE_CXX_FLAGS, CXXFLAGS, a parent project's compile options) does not reach the
# objects: a target's own options come after those, and the last -march wins. A flag that
# turns an extension on by name (-mavx2) survives any later -march; vesk_refuse_isa_flags
# stops the configure on one.
set(VESK_ISA_LEVEL_baseline 0)
set(VESK_ISA_LEVEL_avx2 1)
set(VESK_ISA_LEVEL_avx512 2)
set(VESK_ISA_LEVEL_avx512vbmi2 3)
set(VESK_ISA_FLAGS_baseline -march=x86-64)
set(VESK_ISA_FLAGS_avx2 -march=x86-64 -mavx2)
set(VESK_ISA_FLAGS_avx512 -march=x86-64 -mavx2 -mavx512f -mavx512vl -mavx512bw -mavx512dq)
set(VESK_ISA_FLAGS_avx512vbmi2 ${VESK_ISA_FLAGS_avx512} -mavx512vbmi2)

set(VESK_INTERNAL_INCLUDE_DIRS
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/portable ${PROJECT_SOURCE_DIR}/avx2
    ${PROJECT_SOURCE_DIR}/w64 ${PROJECT_SOURCE_DIR}/w128)

# vesk_target_isa(<target> <isa> [INTERFACE]): compile the target's own sources for <isa>,
# or with INTERFACE (on an interface library) the sources of every target that links it.
function(vesk_target_isa target isa)
  if(NOT DEFINED VESK_ISA_LEVEL_${isa})
    message(FATAL_ERROR "unknown instruction set '${isa}' for ${target}")
  endif()
  set(scope PRIVATE)
  if("INTERFACE" IN_LIST ARGN)
    set(scope INTERFACE)
  endif()
  target_compile_options(${target} ${scope} ${VESK_ISA_FLAGS_${isa}})
  target_compile_definitions(${target} ${scope} VESK_ISA_LEVEL=${VESK_ISA_LEVEL_${isa}})
endfunction()

# Flags that turn an instruction-set extension beyond SSE2 on by name. No later -march
# turns them off again, so they would reach the portable objects, which must run on any
# x86-64 processor, or AVX-512 into the AVX2 objects.
set(VESK_EXTENSION_FLAG_REGEX
    "^-m(sse3|ssse3|sse4|sse4\\.[12]|sse4a|avx[a-z0-9.-]*|fma|fma4|xop|bmi|bmi2|tbm|lzcnt|popcnt|abm|f16c|movbe|adx|aes|pclmul|vpclmulqdq|vaes|gfni|sha|sha512|sm3|sm4|crc32|amx-[a-z0-9-]+|apxf|evex512)$")

# vesk_refuse_isa_flags(): stops the configure, naming the flag, when the flags every C++
# object is compiled with turn on such an extension: CMAKE_CXX_FLAGS (CXXFLAGS), the
# flags of each configuration built, and the compile options inherited from a project
# that includes this one.
function(vesk_refuse_isa_flags)
  set(sources CMAKE_CXX_FLAGS)
  foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES CMAKE_BUILD_TYPE)
    string(TOUPPER "${config}" config)
    list(APPEND sources CMAKE_CXX_FLAGS_${config})
  endforeach()
  foreach(source IN LISTS sources)
    separate_arguments(words UNIX_COMMAND "${${source}}")
    vesk_refuse_extension_flags("${source}" ${words})
  endforeach()
  get_directory_property(inherited COMPILE_OPTIONS)
  vesk_refuse_extension_flags("the compile options of the including project" ${inherited})
endfunction()

# vesk_refuse_extension_flags(<where the flags come from> <flags...>)
function(vesk_refuse_extension_flags source)
  foreach(flag IN LISTS ARGN)
    if(flag MATCHES "${VESK_EXTENSION_FLAG_REGEX}")
      message(FATAL_ERROR
        "${source} holds ${flag}, which turns an instruction-set extension on by name. "
        "vesk compiles each object for its own instruction set (the portable code for any "
        "x86-64 processor, the AVX2 code without AVX-512) by giving it a -march of its "
        "own, and a later -march does not turn off an extension named on its own. Leave "
        "out ${flag}; a -march (-march=native, -march=x86-64-v3) may stay.")
    endif()
  endforeach()
endfunction()

# vesk_add_objects(<name> ISA <isa> [WIDTH <64|128>] SOURCES <files...>)
#
# Library code: an object library for one instruction set, with the exported functions
# marked for export (VESK_BUILDING_LIBRARY), VESK_WIDTH set for sources compiled once per
# width, and no exceptions or RTTI, which keeps libstdc++ and libgcc_s out of the
# libraries' dependencies. Tests and benchmarks link the same objects.
function(vesk_add_objects name)
  cmake_parse_arguments(arg "" "ISA;WIDTH" "SOURCES" ${ARGN})
  add_library(${name} OBJECT ${arg_SOURCES})
  vesk_target_isa(${name} ${arg_ISA})
  target_compile_definitions(${name} PRIVATE VESK_BUILDING_LIBRARY=1)
  if(arg_WIDTH)
    target_compile_definitions(${name} PRIVATE VESK_WIDTH=${arg_WIDTH})
  endif()
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  target_include_directories(${name} PRIVATE ${VESK_INTERNAL_INCLUDE_DIRS})
endfunction()

# vesk_add_library(<name> WIDTH <64|128> KIND <portable|avx2|multi_path>
#                  PREFIX <prefix of the streaming exports>
#                  ENTRY_ISA <isa of the exported functions> HIGHEST_ISA <widest isa inside>
#                  OBJECTS <object libraries...> EXPORTS <symbols...>)
#
# One deliverable: a shared library of one width, linked from object libraries, that
# exports exactly EXPORTS (hidden visibility plus a version script with everything else
# local), depends on nothing but the C library at run time (the compiler runtime, where
# used, is linked in statically), and installs with the public headers. It joins the table
# of libraries that the tests and the benchmark read (vesk_write_library_table).
#
# Every library exports the same names over records of two sizes, so each export carries
# the version node of its width (vesk_version_node): a reference made by code linked to a
# W128 library binds only to a W128 definition, even where a W64 library loaded earlier
# (by the program, say) exports the same name. The libraries of one width share the node,
# as they share the record. A lookup by plain name (dlsym) and a reference without a
# version bind to the width's node, the default version of each export.
#
# The library's target and pkg-config file carry its width (VESK_LIBRARY_WIDTH), from
# which vesk_types.h takes the record a caller means, and its kind (VESK_LIBRARY_KIND, one
# of the VESK_KIND_ constants of vesk_types.h), from which vesk.hpp takes the names of its
# streaming functions and its fastest one-shot. The target also keeps its width, kind,
# streaming prefix and entry instruction set as properties for the tests.
function(vesk_add_library name)
  cmake_parse_arguments(arg "" "WIDTH;KIND;PREFIX;ENTRY_ISA;HIGHEST_ISA" "OBJECTS;EXPORTS"
                        ${ARGN})
  vesk_kind_constant("${arg_KIND}" kind)
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${name}.map")
  vesk_version_node(${arg_WIDTH} node)
  list(JOIN arg_EXPORTS "; " globals)
  file(WRITE "${map}" "${node} {\n  global: ${globals};\n  local: *;\n};\n")

  add_library(${name} SHARED)
  # The name a caller links against the installed package, also within the build tree
  # (a project that adds vesk with add_subdirectory or FetchContent).
  add_library(vesk::${name} ALIAS ${name})
  foreach(obj IN LISTS arg_OBJECTS)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${obj}>)
  endforeach()
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_definitions(${name} INTERFACE VESK_LIBRARY_WIDTH=${arg_WIDTH}
                                               VESK_LIBRARY_KIND=${kind})
  target_link_options(${name} PRIVATE
    -static-libgcc -Wl,--version-script=${map} -Wl,--as-needed -Wl,-z,relro,-z,now)
  # Clang links the sanitizer runtimes into executables only: a sanitized library takes
  # them from the program that loads it, so it cannot be linked with --no-undefined.
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (VESK_SANITIZE OR VESK_SANITIZE_THREAD)))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX
                                           LINK_DEPENDS "${map}"
                                           VERSION ${PROJECT_VERSION}
                                           SOVERSION ${VESK_ABI_VERSION}
                                           VESK_WIDTH_OF_LIBRARY ${arg_WIDTH}
                                           VESK_KIND_OF_LIBRARY ${arg_KIND}
                                           VESK_STREAM_PREFIX "${arg_PREFIX}"
                                           VESK_ENTRY_ISA ${arg_ENTRY_ISA})
  install(TARGETS ${name} EXPORT vesk-targets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  vesk_install_pkg_config(${name} ${arg_WIDTH} ${kind})

  list(JOIN arg_EXPORTS " " export_words)
  set_property(GLOBAL APPEND PROPERTY VESK_DELIVERABLES ${name})
  set(row "{\"${name}\", \"$<TARGET_FILE:${name}>\", ${arg_WIDTH}, \"${arg_PREFIX}\", ")
  string(APPEND row "${VESK_ISA_LEVEL_${arg_ENTRY_ISA}}, ${VESK_ISA_LEVEL_${arg_HIGHEST_ISA}}, ")
  string(APPEND row "\"${export_words}\"},\n")
  set_property(GLOBAL APPEND_STRING PROPERTY VESK_LIBRARY_TABLE "${row}")
endfunction()

# vesk_kind_constant(<portable|avx2|multi_path> <out var>): the name in vesk_types.h of
# that kind of library, VESK_KIND_PORTABLE, VESK_KIND_AVX2 or VESK_KIND_MULTI_PATH.
function(vesk_kind_constant kind out)
  if(NOT kind MATCHES "^(portable|avx2|multi_path)$")
    message(FATAL_ERROR "unknown kind of library '${kind}' (portable, avx2 or multi_path)")
  endif()
  string(TOUPPER "VESK_KIND_${kind}" constant)
  set(${out} ${constant} PARENT_SCOPE)
endfunction()

# vesk_version_node(<64|128> <out var>): the symbol version node of the exports of every
# library of that width in this release series, named after the series' first release:
# VESK_W64_0.1 and VESK_W128_0.1 in the 0.1 series.
function(vesk_version_node width out)
  set(${out} "VESK_W${width}_${VESK_ABI_FIRST_RELEASE}" PARENT_SCOPE)
endfunction()

# Writes the table of every library added so far, one initializer per library:
#   {name, path, width, streaming prefix, entry isa level, highest isa level,
#    space-separated exports}
# to vesk_library_table.inc in VESK_GENERATED_INCLUDE_DIR, once per configuration: the
# paths are those of the configuration (a multi-config generator builds several in one
# tree), and the programs that read the table include the folder of their own.
set(VESK_GENERATED_INCLUDE_DIR "${PROJECT_BINARY_DIR}/generated/$<CONFIG>")
function(vesk_write_library_table)
  get_property(table GLOBAL PROPERTY VESK_LIBRARY_TABLE)
  file(GENERATE OUTPUT "${VESK_GENERATED_INCLUDE_DIR}/vesk_library_table.inc"
       CONTENT "${table}")
endfunction()

# A pkg-config file per library, <libdir>/pkgconfig/<name>.pc. Each folder in it is
# written as the build was configured: an absolute install folder (as some distributions
# give CMAKE_INSTALL_LIBDIR or CMAKE_INSTALL_INCLUDEDIR) stands as it is, and a relative
# one is reached from the file's own folder through the prefix, so that an installed tree
# may be moved. Its Cflags carry the library's width and kind, as the CMake target does; a
# program that links no library (and loads them with dlopen) defines VESK_WIDTH itself.
function(vesk_install_pkg_config name width kind)
  set(pc_folder "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  if(NOT IS_ABSOLUTE "${pc_folder}")
    set(pc_folder "${CMAKE_INSTALL_PREFIX}/${pc_folder}")
  endif()
  file(RELATIVE_PATH to_prefix "${pc_folder}" "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
  set(prefix "\${pcfiledir}")
  if(NOT to_prefix STREQUAL "")
    string(APPEND prefix "/${to_prefix}")
  endif()
  foreach(folder LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${folder}}")
      set(${folder} "${CMAKE_INSTALL_${folder}}")
    else()
      set(${folder} "\${prefix}/${CMAKE_INSTALL_${folder}}")
    endif()
  endforeach()
  if(width EQUAL 64)
    set(digest "512-bit digest")
  else()
    set(digest "1024-bit digest")
  endif()
  set(pc "${CMAKE_CURRENT_BINARY_DIR}/${name}.pc")
  file(WRITE "${pc}" "prefix=${prefix}
libdir=${LIBDIR}
includedir=${INCLUDEDIR}

Name: ${name}
Description: vesk hash, W${width} (${digest})
Version: ${PROJECT_VERSION}
Cflags: -I\${includedir} -DVESK_LIBRARY_WIDTH=${width} -DVESK_LIBRARY_KIND=${kind}
Libs: -L\${libdir} -l${name}
")
  install(FILES "${pc}" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# vesk_link_library_objects(<target> <library>): links every object of <library> into
# <target>, so that a test or fuzzer can call the library's internals and runs the same
# code the library is linked from.
function(vesk_link_library_objects target library)
  get_target_property(objects ${library} SOURCES)
  target_sources(${target} PRIVATE ${objects})
endfunction()
