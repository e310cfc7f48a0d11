# nlohmann/json, header-only, as the target ferrox_json. Included from the
# directory of the first library that reads JSON, so that its package's
# imported target stays local to that directory: sim/ finds the package
# again for itself.
#
# The native tree and the arm64 tree (whose toolchain searches the whole
# machine) find its CMake package. The mingw trees search only their own
# root, which holds no such package: they take the build machine's headers,
# copied alone into the tree, since adding /usr/include itself would put the
# build machine's C library ahead of mingw's.
if(TARGET ferrox_json)
  return()
endif()
add_library(ferrox_json INTERFACE)

find_package(nlohmann_json 3 QUIET)
if(nlohmann_json_FOUND)
  target_link_libraries(ferrox_json INTERFACE nlohmann_json::nlohmann_json)
  return()
endif()

if(NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "nlohmann/json not found: install nlohmann-json3-dev")
endif()
find_path(FERROX_HOST_JSON_INCLUDE_DIR nlohmann/json.hpp
          PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT FERROX_HOST_JSON_INCLUDE_DIR)
  message(FATAL_ERROR
    "nlohmann/json not found for the ${CMAKE_SYSTEM_NAME} build: install "
    "nlohmann-json3-dev on this machine (its headers serve every target)")
endif()
set(_ferrox_json_copy "${PROJECT_BINARY_DIR}/host-headers")
file(COPY "${FERROX_HOST_JSON_INCLUDE_DIR}/nlohmann" DESTINATION "${_ferrox_json_copy}")
target_include_directories(ferrox_json SYSTEM INTERFACE "${_ferrox_json_copy}")
