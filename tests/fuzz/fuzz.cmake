# The libFuzzer targets: one program per tests/fuzz/<name>_fuzz.cpp, built with clang,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer. Included by the top-level
# CMakeLists.txt when VANTREL_FUZZ is on (scripts/fuzz configures build/fuzz that way).
#
# The targets link against the layers below the command table, built again here with the
# same sanitizers and libFuzzer's coverage. (The command table and the shell stay out: clang 14
# with g++ 12's library can't compile std::source_location, which they use.)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz build needs clang: configure it with "
                        "-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14")
endif()

set(VANTREL_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined)

file(GLOB_RECURSE VANTREL_FUZZ_LIBRARY_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/core/*.cpp ${CMAKE_SOURCE_DIR}/src/game/*.cpp
    ${CMAKE_SOURCE_DIR}/src/mods/*.cpp ${CMAKE_SOURCE_DIR}/src/play/*.cpp
    ${CMAKE_SOURCE_DIR}/src/app/*.cpp ${CMAKE_SOURCE_DIR}/src/report/*.cpp)
add_library(vantrel_fuzz_library STATIC ${VANTREL_FUZZ_LIBRARY_SOURCES} ${DEEP_FILES_SRC})
target_include_directories(vantrel_fuzz_library PUBLIC ${CMAKE_SOURCE_DIR}/src ${GEN_DIR})
target_compile_options(vantrel_fuzz_library PUBLIC -g -O1 -fno-omit-frame-pointer
    ${VANTREL_FUZZ_SANITIZERS} PRIVATE -fsanitize=fuzzer-no-link)
target_link_options(vantrel_fuzz_library PUBLIC ${VANTREL_FUZZ_SANITIZERS})
target_link_libraries(vantrel_fuzz_library PUBLIC nlohmann_json::nlohmann_json PkgConfig::CURL
    PkgConfig::ICU OpenSSL::Crypto ZLIB::ZLIB Threads::Threads)

file(GLOB VANTREL_FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(fuzz_src ${VANTREL_FUZZ_TARGETS})
    get_filename_component(name ${fuzz_src} NAME_WE)
    add_executable(${name} ${fuzz_src})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE vantrel_fuzz_library)
endforeach()
