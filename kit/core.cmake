# Kit core: error reporting and the out-of-line parts of the elementary blocks.
list(APPEND QUARVELIN_KIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DFErrorHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Limit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LimitBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MathModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Trig.cpp
)
