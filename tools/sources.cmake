# Example IBIS-AMI host: loads a model library by path and runs one simulation.
add_executable(ami_host ${CMAKE_CURRENT_LIST_DIR}/ami_host/ami_host.cpp)
target_include_directories(ami_host PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ami_host)
target_link_libraries(ami_host PRIVATE ${CMAKE_DL_LIBS})
quarvelin_warnings(ami_host)
if(WIN32)
  # A self-contained executable: no MinGW runtime DLL beside it.
  target_link_options(ami_host PRIVATE -static)
endif()
