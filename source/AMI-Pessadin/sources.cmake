# Transmit library Pessadin_x64: the unity-gain models and their IBIS-AMI glue,
# with a copy of the kit built from the same sources but without precondition
# checks.
include(${PROJECT_SOURCE_DIR}/source/AMI-Common/AmiLibrary.cmake)

if(TARGET quarvelin_params)
  add_library(pessadin_kit STATIC ${QUARVELIN_KIT_SOURCES})
  target_include_directories(pessadin_kit PUBLIC ${PROJECT_SOURCE_DIR}/ModelBuilder/include)
  target_compile_definitions(pessadin_kit PUBLIC QUARVELIN_KIT_NO_ASSERT)
  quarvelin_warnings(pessadin_kit)

  ami_model_library(Pessadin_x64
    ${CMAKE_CURRENT_LIST_DIR}/Gain_TX_AMI.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Pessadin_AMI.cpp)
  target_link_libraries(Pessadin_x64 PRIVATE pessadin_kit quarvelin_params)
endif()
