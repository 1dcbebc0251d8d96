# Precompiled headers, shared. A few holder targets each precompile one header
# of cmake/pch/ against a fixed set of libraries; every other target reuses
# the most specific holder whose libraries it links (directly or through its
# dependencies), so the headers are compiled once per build rather than once
# per file or per target. Targets pick their holder in folvia_target_options,
# so new libraries and tests need nothing of their own.
#
# A precompiled header is only valid where the compiler flags and macros
# agree with the holder's. The holders take the project's shared options
# (folvia_target_options) and only the usage requirements of libraries every
# consumer links, so consumers differ only by macros the headers never test.
# Should a consumer still differ, gcc says so (-Winvalid-pch, kept a warning)
# and reads the header as text: slower, never wrong.
#
# On by default for clang (the fuzz build), where a precompiled header is read
# lazily and took about two thirds off each file's compile time. With g++ 12
# and no debug information (as CI builds) they took 19 to 41 % off each of
# five files measured, 30 % of their sum, for about 20 s of CPU per holder;
# CI asks for them. They stay off by default for g++: ccache caches a file
# that uses one only with its pch sloppiness set, so a developer's shared
# cache would otherwise miss every file.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(folvia_pch_default ON)
else()
  set(folvia_pch_default OFF)
endif()
option(FOLVIA_PCH "Use precompiled headers" ${folvia_pch_default})

set(FOLVIA_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)
# Most specific first.
set_property(GLOBAL PROPERTY FOLVIA_PCH_HOLDERS "")

# Qt's test library defines QT_TESTCASE_BUILDDIR and QT_TESTCASE_SOURCEDIR as
# each consumer's own folders, so a test program in any folder but the
# holder's would read its header as text. Nothing here asks Qt for those
# folders (QFINDTESTDATA): the holders and their consumers leave them
# undefined.
function(folvia_pch_agreement target)
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
endfunction()

# folvia_pch_holder(<kind> <header> <libraries...>)
function(folvia_pch_holder kind header)
  if(NOT FOLVIA_PCH)
    return()
  endif()
  set(name folvia_pch_${kind})
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Holds the precompiled header ${header}.\n")
  add_library(${name} STATIC ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF FOLVIA_PCH_HOLDER ON)
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_precompile_headers(${name} PRIVATE ${FOLVIA_PCH_DIR}/${header})
  folvia_pch_agreement(${name})
  folvia_target_options(${name})
  set_property(GLOBAL PROPERTY FOLVIA_PCH_${kind}_LIBRARIES ${ARGN})
  get_property(holders GLOBAL PROPERTY FOLVIA_PCH_HOLDERS)
  list(PREPEND holders ${kind})
  set_property(GLOBAL PROPERTY FOLVIA_PCH_HOLDERS ${holders})
endfunction()

# The libraries whose usage requirements reach <target>'s own compilation:
# what it links, and what those pass on (not what they only link).
function(folvia_compile_closure target out)
  get_target_property(pending ${target} LINK_LIBRARIES)
  if(NOT pending)
    set(pending "")
  endif()
  set(seen "")
  while(pending)
    list(POP_FRONT pending item)
    if(item MATCHES "^\\$<" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(TARGET ${item})
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        list(APPEND pending ${aliased})
      endif()
      get_target_property(passed ${item} INTERFACE_LINK_LIBRARIES)
      if(passed)
        list(APPEND pending ${passed})
      endif()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Gives <target> the most specific holder's precompiled header it qualifies for.
function(folvia_use_pch target)
  if(NOT FOLVIA_PCH)
    return()
  endif()
  get_target_property(holder ${target} FOLVIA_PCH_HOLDER)
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(holder OR own OR reused)
    return()
  endif()
  folvia_compile_closure(${target} closure)
  get_property(holders GLOBAL PROPERTY FOLVIA_PCH_HOLDERS)
  foreach(kind ${holders})
    get_property(needed GLOBAL PROPERTY FOLVIA_PCH_${kind}_LIBRARIES)
    set(fits ON)
    foreach(library ${needed})
      if(NOT library IN_LIST closure)
        set(fits OFF)
        break()
      endif()
    endforeach()
    if(fits)
      target_precompile_headers(${target} REUSE_FROM folvia_pch_${kind})
      folvia_pch_agreement(${target})
      # A header that does not fit is read as text (see above), never an error.
      target_compile_options(${target} PRIVATE -Wno-error=invalid-pch)
      return()
    endif()
  endforeach()
endfunction()
