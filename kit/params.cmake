# Parameter strings: the C parameter-tree parser, the locale-free number
# syntax and the ParamParser reader, with the IbisParser utilities compiled
# in. Both libraries link quarvelin_params; it depends on nothing else of the kit.
list(APPEND QUARVELIN_PARAM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ParamNumber.c
  ${CMAKE_CURRENT_LIST_DIR}/ParamTree.c
  ${CMAKE_CURRENT_LIST_DIR}/AmiParamParser.cpp)

add_library(quarvelin_params STATIC ${QUARVELIN_PARAM_SOURCES})
target_include_directories(quarvelin_params
  PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../ModelBuilder/include
  PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quarvelin_params PRIVATE quarvelin_ibisparser)
quarvelin_warnings(quarvelin_params)
