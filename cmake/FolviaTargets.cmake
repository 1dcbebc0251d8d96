# Shared target settings. Every library exposes only its own folder as
# <folder/...> includes, through a per-library include root of links, so a
# library sees the headers of what it links and nothing else.

include(${CMAKE_CURRENT_LIST_DIR}/FolviaPrecompiled.cmake)

function(folvia_target_options target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
  if(FOLVIA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(NOT FOLVIA_DEBUG_INFO)
    target_compile_options(${target} PRIVATE -g0)
  endif()
  if(FOLVIA_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  # Called once a target's libraries are linked: it picks the shared
  # precompiled header by what the target links.
  folvia_use_pch(${target})
endfunction()

# folvia_library(<name> <folder> [PUBLIC deps...] [PRIVATE deps...])
function(folvia_library name folder)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    # A layer whose first sources are still being written builds as empty.
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(${name} STATIC ${sources})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  folvia_target_options(${name})
endfunction()

# folvia_kit_library(<name> <prefix> FOLDERS f... [PUBLIC deps...] [PRIVATE deps...]):
# one library over several sibling folders, each included as <prefix/f/...>.
function(folvia_kit_library name prefix)
  cmake_parse_arguments(ARG "" "" "FOLDERS;PUBLIC;PRIVATE" ${ARGN})
  set(sources)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root}/${prefix})
  foreach(folder ${ARG_FOLDERS})
    file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
    list(APPEND sources ${folder_sources})
    if(NOT EXISTS ${root}/${prefix}/${folder})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${folder} ${root}/${prefix}/${folder} SYMBOLIC)
    endif()
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  folvia_target_options(${name})
endfunction()

# folvia_test_library(<name> <sources...> [PUBLIC deps...]): helpers that
# several test programs share, compiled once. folvia_test leaves these
# sources out of the programs whose folders hold them.
function(folvia_test_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC" ${ARGN})
  set(sources)
  foreach(source ${ARG_UNPARSED_ARGUMENTS})
    get_filename_component(path ${source} ABSOLUTE)
    list(APPEND sources ${path})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC})
  folvia_target_options(${name})
  set_property(GLOBAL APPEND PROPERTY FOLVIA_TEST_LIBRARY_SOURCES ${sources})
endfunction()

# folvia_test(<name> [GUI] [deps...] [FOLDERS f...]): one GoogleTest program
# over a source folder (by default the current one, else the listed
# subfolders); GUI gives it a widgets application instead of a core one.
function(folvia_test name)
  cmake_parse_arguments(ARG "GUI" "" "FOLDERS" ${ARGN})
  set(folders ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_FOLDERS)
    list(TRANSFORM ARG_FOLDERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE folders)
  endif()
  set(sources)
  foreach(folder ${folders})
    file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
    list(APPEND sources ${folder_sources})
  endforeach()
  get_property(shared GLOBAL PROPERTY FOLVIA_TEST_LIBRARY_SOURCES)
  if(sources AND shared)
    list(REMOVE_ITEM sources ${shared})
  endif()
  if(NOT sources)
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_executable(${name} ${sources})
  # The tests' own classes are moc'd inside their files, so the file that
  # gathers the mocs of a program's headers is all but empty; loading the
  # precompiled header would be nearly all of its compile time, in every
  # program.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE folvia_test_main_gui ${ARG_UNPARSED_ARGUMENTS})
  else()
    target_link_libraries(${name} PRIVATE folvia_test_main ${ARG_UNPARSED_ARGUMENTS})
  endif()
  folvia_target_options(${name})
  # Screenshot tests (suites whose name holds "Screenshot") carry the label
  # "screenshot" and write their pictures under the build folder.
  target_compile_definitions(${name} PRIVATE
    FOLVIA_SCREENSHOT_DEFAULT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Screenshot*"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60 TEST_FILTER "*Screenshot*" TEST_LIST ${name}_SCREENSHOTS
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS screenshot TIMEOUT 120)
endfunction()
