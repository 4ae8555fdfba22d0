# Kit core: error reporting and the out-of-line parts of the elementary blocks.
list(APPEND QUARVELIN_KIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DFErrorHandler.cpp
)
