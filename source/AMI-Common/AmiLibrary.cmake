# How an IBIS-AMI model library is linked: a shared library with no "lib"
# prefix, exporting only AMI_Init, AMI_GetWave and AMI_Close, with the C++
# runtime linked in so that it depends on nothing beyond the C library.
include_guard(GLOBAL)

set(AMI_COMMON_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "Shared IBIS-AMI glue")

function(ami_model_library target)
  add_library(${target} SHARED ${ARGN} ${AMI_COMMON_DIR}/AmiLifetime.cpp
    ${AMI_COMMON_DIR}/AmiRuntime.cpp ${AMI_COMMON_DIR}/AmiThreadTexts.cpp)
  set_target_properties(${target} PROPERTIES PREFIX "")
  target_include_directories(${target} PRIVATE ${AMI_COMMON_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  quarvelin_warnings(${target})
  if(WIN32)
    # Every TlsAlloc and TlsFree of the library's code, its runtime's
    # included, goes through AmiTlsIndexes.cpp, which gives back at unload
    # the indexes the thread runtime never frees; every pthread_once goes
    # through AmiRunOnce.cpp, which needs no memory and no thread record.
    target_sources(${target} PRIVATE ${AMI_COMMON_DIR}/AmiTlsIndexes.cpp
      ${AMI_COMMON_DIR}/AmiRunOnce.cpp)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -static
      -Wl,--wrap=__imp_TlsAlloc -Wl,--wrap=__imp_TlsFree -Wl,--wrap=pthread_once)
    target_compile_definitions(${target} PRIVATE AMI_STATIC_CXX_RUNTIME)
  else()
    # Everything but the three entry points stays local, so no symbol of one
    # model library can bind to another's when a host loads several.
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${AMI_COMMON_DIR}/AmiExports.map
      -Wl,--exclude-libs,ALL)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${AMI_COMMON_DIR}/AmiExports.map)
    if(NOT QUARVELIN_SANITIZE AND NOT QUARVELIN_SANITIZE_THREAD)
      # The sanitizer runtimes come from the host executable and expect the
      # shared C++ runtime; only the release libraries carry their own.
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--no-undefined)
      target_compile_definitions(${target} PRIVATE AMI_STATIC_CXX_RUNTIME)
    endif()
  endif()
endfunction()
