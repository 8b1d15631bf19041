# Run by CPack on the staged files before it makes the package: the program, already stripped,
# also loses the sections that only name the compilers (.comment) and the old-style notes
# (.note), as Debian's own packaging strips them.
set(program ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_VANTREL_PROGRAM})
execute_process(
    COMMAND ${CPACK_VANTREL_STRIP} --remove-section=.comment --remove-section=.note ${program}
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${CPACK_VANTREL_STRIP} couldn't take the notes out of ${program}")
endif()
