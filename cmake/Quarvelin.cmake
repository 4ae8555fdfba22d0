# Shared build helpers.

# Warnings as errors on our own code.
function(quarvelin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Include a sub-list only once its owner has written it, so each part of the
# tree can grow its own build description without touching the others.
macro(quarvelin_include_if_present file)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    include(${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endif()
endmacro()

# Add every child directory that has a CMakeLists.txt.
function(quarvelin_add_child_dirs)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
