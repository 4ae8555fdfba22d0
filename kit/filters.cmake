# Filters and the Gaussian noise source of the kit.
list(APPEND QUARVELIN_KIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/BiquadCascade.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SDomainIIR.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RandomNumberGenerator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IID_Gaussian.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IID_Gaussian_Gen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DigitalTime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventClock.cpp)
