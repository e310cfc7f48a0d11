# The core's folders are rooms that depend one way only: a library sees the
# headers of its own folder and of the libraries it links, and no others.
#
# ferrox_room(<target> <folder>) gives <target> an include folder of its own
# in the build tree that holds only a link to <folder> (a path below the
# source root, so that includes keep their full path: "station/p50x/...").
# Linking passes that folder on as usual, so a library's sources see what
# it links and nothing else, and including another room's header fails the
# build with "No such file or directory". Where the build machine cannot
# make links (a Windows host without the right to), the source root stands
# in and the rule is left to the other builds.
function(ferrox_room target folder)
  set(view "${PROJECT_BINARY_DIR}/rooms/${target}")
  get_filename_component(parent "${view}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${view}/${folder}" RESULT linked SYMBOLIC)
  if(NOT linked EQUAL 0)
    set(view "${PROJECT_SOURCE_DIR}")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${view}")
  else()
    target_include_directories(${target} PUBLIC "${view}")
  endif()
endfunction()
