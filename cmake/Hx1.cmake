# Shared build helpers: one static library per core subsystem folder, warnings on everywhere.

set(HX1_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)

function(hx1_warnings target)
  target_compile_options(${target} PRIVATE ${HX1_WARNINGS})
endfunction()

# hx1_core_library(NAME DEPS dep...) builds every .cpp of the calling folder into the static
# library hx1_NAME; a folder without sources yet becomes an interface library.
function(hx1_core_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(hx1_${name} STATIC ${sources})
    target_include_directories(hx1_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(hx1_${name} PUBLIC ${ARG_DEPS})
    hx1_warnings(hx1_${name})
  else()
    add_library(hx1_${name} INTERFACE)
    target_include_directories(hx1_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(hx1_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
