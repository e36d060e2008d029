# Include folders that follow the headers each target declares (zelmo_target_headers).
include_guard(GLOBAL)
# Every configuration stages all targets' headers afresh: a header no longer listed is no longer
# includable.
set(ZELMO_HEADERS_DIR ${CMAKE_BINARY_DIR}/headers)
file(REMOVE_RECURSE ${ZELMO_HEADERS_DIR})

# zelmo_target_headers(<target> [PUBLIC <header>...] [PRIVATE <header>...] [BASE_DIR <dir>]
#                      [INTERNALS])
#
# Declares a target's headers and makes the include path follow them: the target's consumers can
# include its PUBLIC headers and nothing else of it; its own sources can include its PRIVATE headers
# too. Headers are named relative to the current source folder and included as their path below
# BASE_DIR (default src/), so "automation/variant.h" keeps its spelling everywhere.
#
# Why a staged folder: every layer's headers live under src/, and an include folder that holds a
# header exposes it. So no target gets src/ on its include path. Each header is linked instead
# (symlinks, made at configure time) into a folder of its own target:
#   ${CMAKE_BINARY_DIR}/headers/public/<target>/<path>   the PUBLIC headers
#   ${CMAKE_BINARY_DIR}/headers/private/<target>/<path>  the PRIVATE headers
# and those links are the target's header file sets, whose base folders CMake puts on the include
# path: PUBLIC for the target and whoever links it, PRIVATE for the target alone. An edit to a header
# needs no reconfigure (the build sees through the link); a header added or removed is a change to
# a list in a CMakeLists.txt, which reconfigures. A header in no list is includable by nobody, its
# own target included (zelmo_check_headers names it).
#
# INTERNALS also makes <target>_internals: white-box tests and benches that link it may include the
# target's private headers too. No production target may link one (zelmo_check_headers).
function(zelmo_target_headers target)
  cmake_parse_arguments(ARG "INTERNALS" "BASE_DIR" "PUBLIC;PRIVATE" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zelmo_target_headers(${target}): unexpected ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_BASE_DIR)
    set(ARG_BASE_DIR ${PROJECT_SOURCE_DIR}/src)
  endif()
  get_target_property(staged ${target} ZELMO_HEADERS_STAGED)
  if(staged)
    message(FATAL_ERROR "zelmo_target_headers(${target}): declare all of a target's headers in one call")
  endif()
  set_target_properties(${target} PROPERTIES ZELMO_HEADERS_STAGED ON)

  set(public_dir ${ZELMO_HEADERS_DIR}/public/${target})
  set(private_dir ${ZELMO_HEADERS_DIR}/private/${target})
  _zelmo_stage_headers(public_links ${public_dir} ${ARG_BASE_DIR} ${ARG_PUBLIC})
  _zelmo_stage_headers(private_links ${private_dir} ${ARG_BASE_DIR} ${ARG_PRIVATE})

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(public_scope INTERFACE)
  else()
    set(public_scope PUBLIC)
  endif()
  if(public_links)
    target_sources(${target} ${public_scope} FILE_SET HEADERS BASE_DIRS ${public_dir} FILES ${public_links})
  endif()
  if(private_links)
    target_sources(${target} PRIVATE FILE_SET private_headers TYPE HEADERS BASE_DIRS ${private_dir}
                   FILES ${private_links})
  endif()
  if(ARG_INTERNALS)
    add_library(${target}_internals INTERFACE)
    target_include_directories(${target}_internals INTERFACE ${private_dir})
    target_link_libraries(${target}_internals INTERFACE ${target})
    set_property(GLOBAL APPEND PROPERTY ZELMO_INTERNALS_TARGETS ${target}_internals)
  endif()
endfunction()

# Fails the configuration when a header under src/ is in no target's lists, or when a target defined
# so far links an _internals target: the top folder calls it once the production layers are
# defined, before the tests and benches.
function(zelmo_check_headers)
  get_property(declared GLOBAL PROPERTY ZELMO_DECLARED_HEADERS)
  file(GLOB_RECURSE undeclared ${PROJECT_SOURCE_DIR}/src/*.h)
  list(REMOVE_ITEM undeclared ${declared})
  if(undeclared)
    list(JOIN undeclared "\n  " undeclared)
    message(FATAL_ERROR "Headers in no zelmo_target_headers list of their target:\n  ${undeclared}")
  endif()
  get_property(internals GLOBAL PROPERTY ZELMO_INTERNALS_TARGETS)
  _zelmo_check_internals_users(${CMAKE_CURRENT_SOURCE_DIR} "${internals}")
endfunction()

function(_zelmo_check_internals_users dir internals)
  get_directory_property(targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface_links)
      if(link IN_LIST internals)
        message(FATAL_ERROR "${target} links ${link}: private headers are for tests and benches only")
      endif()
    endforeach()
  endforeach()
  get_directory_property(subdirs DIRECTORY ${dir} SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _zelmo_check_internals_users(${subdir} "${internals}")
  endforeach()
endfunction()

# Links each header (relative to the current source folder, or absolute) into dir at its path below
# base_dir; the links' paths go to out_var.
function(_zelmo_stage_headers out_var dir base_dir)
  set(links)
  foreach(header IN LISTS ARGN)
    get_filename_component(source ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${base_dir} ${source})
    if(NOT EXISTS ${source} OR relative MATCHES "^\\.\\./")
      message(FATAL_ERROR "zelmo_target_headers: ${header} is no header below ${base_dir}")
    endif()
    # One target owns a header: one staged path, one answer to who may include it.
    get_property(declared GLOBAL PROPERTY ZELMO_DECLARED_HEADERS)
    if(source IN_LIST declared)
      message(FATAL_ERROR "zelmo_target_headers: ${source} is declared twice")
    endif()
    get_filename_component(link_dir ${dir}/${relative} DIRECTORY)
    file(MAKE_DIRECTORY ${link_dir})
    file(CREATE_LINK ${source} ${dir}/${relative} SYMBOLIC)
    list(APPEND links ${dir}/${relative})
    set_property(GLOBAL APPEND PROPERTY ZELMO_DECLARED_HEADERS ${source})
  endforeach()
  set(${out_var} ${links} PARENT_SCOPE)
endfunction()
