# Memory, string and error-log utilities (C), compiled into quarvelin_params.
add_library(quarvelin_ibisparser OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/cmn.c
  ${CMAKE_CURRENT_LIST_DIR}/errlog.c
  ${CMAKE_CURRENT_LIST_DIR}/parse.c)
target_include_directories(quarvelin_ibisparser PUBLIC ${CMAKE_CURRENT_LIST_DIR})
quarvelin_warnings(quarvelin_ibisparser)
