# Windows stand-ins for the game and Plutonium's launcher, cross-built for the tests that run
# them under the real Wine. Without the cross compiler they aren't built and those tests skip.
find_program(VANTREL_MINGW_CC x86_64-w64-mingw32-gcc)
set(VANTREL_WINE_PROGRAMS_DIR ${CMAKE_BINARY_DIR}/wine-programs)
target_compile_definitions(vantrel_test_support PUBLIC
    VANTREL_WINE_PROGRAMS_DIR="${VANTREL_WINE_PROGRAMS_DIR}")
if(VANTREL_MINGW_CC)
    set(wine_src ${CMAKE_SOURCE_DIR}/tests/support/wine)
    add_custom_command(
        OUTPUT ${VANTREL_WINE_PROGRAMS_DIR}/t6zm.exe
        COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTREL_WINE_PROGRAMS_DIR}
        COMMAND ${VANTREL_MINGW_CC} -O2 -Wall -Wextra -municode
                -o ${VANTREL_WINE_PROGRAMS_DIR}/t6zm.exe ${wine_src}/t6zm.c
        DEPENDS ${wine_src}/t6zm.c
        VERBATIM)
    add_custom_command(
        OUTPUT ${VANTREL_WINE_PROGRAMS_DIR}/plutonium-launcher-win32.exe
        COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTREL_WINE_PROGRAMS_DIR}
        COMMAND ${VANTREL_MINGW_CC} -O2 -Wall -Wextra -municode
                "-DPLUTONIUM_MARK=\"${VANTREL_PLUTONIUM_SITE_HOST}\""
                -o ${VANTREL_WINE_PROGRAMS_DIR}/plutonium-launcher-win32.exe
                ${wine_src}/plutonium_launcher.c
        DEPENDS ${wine_src}/plutonium_launcher.c
        VERBATIM)
    add_custom_target(wine_programs ALL DEPENDS
        ${VANTREL_WINE_PROGRAMS_DIR}/t6zm.exe
        ${VANTREL_WINE_PROGRAMS_DIR}/plutonium-launcher-win32.exe)
    add_dependencies(vantrel_test_support wine_programs)
else()
    message(STATUS "x86_64-w64-mingw32-gcc not found: the tests under the real Wine will skip")
endif()
