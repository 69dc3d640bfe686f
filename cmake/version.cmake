# The version every program prints with --version and every package carries:
# project(VERSION) in the top CMakeLists.txt, and nowhere else.
configure_file(${CMAKE_CURRENT_LIST_DIR}/project_version.h.in ${CMAKE_BINARY_DIR}/generated/project_version.h @ONLY)
add_library(project_version INTERFACE)
target_include_directories(project_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
