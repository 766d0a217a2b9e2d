# vesk_add_library(<name> WIDTH <64|128> SOURCES <files...> EXPORTS <symbols...>
#                  [OBJECTS <object libraries...>])
#
# One deliverable: a shared library of one width that exports exactly EXPORTS (hidden
# visibility plus a version script with everything else local), depends on nothing but
# the C library at run time, and installs with the public headers.
function(vesk_add_library name)
  cmake_parse_arguments(arg "" "WIDTH" "SOURCES;EXPORTS;OBJECTS" ${ARGN})
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${name}.map")
  list(JOIN arg_EXPORTS "; " globals)
  file(WRITE "${map}" "{\n  global: ${globals};\n  local: *;\n};\n")

  add_library(${name} SHARED ${arg_SOURCES})
  foreach(obj IN LISTS arg_OBJECTS)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${obj}>)
  endforeach()
  # Callers linking the target get the width of its context record.
  target_compile_definitions(${name} PUBLIC VESK_WIDTH=${arg_WIDTH})
  target_include_directories(${name}
    PRIVATE ${PROJECT_SOURCE_DIR}/portable
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
           $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # No exceptions, no RTTI and --as-needed keep libstdc++ and libgcc_s out of the
  # library's dependencies: the code uses nothing from them.
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${map} -Wl,--as-needed -Wl,--no-undefined -Wl,-z,relro,-z,now)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS "${map}"
                                           VERSION ${PROJECT_VERSION}
                                           SOVERSION ${PROJECT_VERSION_MAJOR})
  set_property(GLOBAL APPEND PROPERTY VESK_DELIVERABLES ${name})
  install(TARGETS ${name} EXPORT vesk-targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
