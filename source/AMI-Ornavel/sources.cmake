# Receive library Ornavel_x64: the IBIS-AMI glue around the two receive
# networks, linked with the full kit and the parameter reader.
include(${PROJECT_SOURCE_DIR}/source/AMI-Common/AmiLibrary.cmake)

if(TARGET ornavel_networks AND TARGET quarvelin_params)
  ami_model_library(Ornavel_x64
    ${CMAKE_CURRENT_LIST_DIR}/LTI_RX_Signal_Path_AMI.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NLTV_RX_Signal_Path_AMI.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Ornavel_AMI.cpp)
  target_link_libraries(Ornavel_x64 PRIVATE ornavel_networks quarvelin_kit quarvelin_params)
endif()
