# Linked into every unit-test program: a write of the environment while the process has a second thread ends it.
set(KEST_ENVIRONMENT_WRITE_CHECK ${CMAKE_CURRENT_LIST_DIR}/environment_write_check.cpp)

# kest_unit_tests(<program> [ENVIRONMENT <name=value>...] [ENVIRONMENT_MODIFICATION <name=op:value>...]
#                 [RESOURCE_LOCK <resource>...])
#
# Registers a GoogleTest program with CTest twice, under the same properties: each of its cases in a process of
# its own, named as the case, and the whole program in one process, its cases shuffled, as "<program>.whole".
# A case that needs what an earlier one left, or leaves something to a later one, fails in the whole run (its
# output names the seed that ordered it). A program whose target has a CROSSCOMPILING_EMULATOR (such as
# tests/run-on-private-display) runs under it in both.
#
# gtest_discover_tests hands each element of a property's list on as an argument of its own, so that a second
# variable of ENVIRONMENT would be taken for the next property's name: the cases get these properties from a file
# of ours instead, which CTest reads after the discovered cases.
function(kest_unit_tests program)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENVIRONMENT;ENVIRONMENT_MODIFICATION;RESOURCE_LOCK")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "kest_unit_tests(${program}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()

    # The program's setenv and its kin are exported, so that the libraries' calls reach them too.
    target_sources(${program} PRIVATE ${KEST_ENVIRONMENT_WRITE_CHECK})
    target_link_libraries(${program} PRIVATE ${CMAKE_DL_LIBS})
    foreach(symbol setenv unsetenv putenv clearenv)
        target_link_options(${program} PRIVATE LINKER:--export-dynamic-symbol=${symbol})
    endforeach()

    add_test(NAME ${program}.whole COMMAND ${program} --gtest_shuffle)
    gtest_discover_tests(${program} TEST_LIST ${program}_cases)

    set(properties "")
    foreach(name ENVIRONMENT ENVIRONMENT_MODIFICATION RESOURCE_LOCK)
        if(arg_${name})
            set_tests_properties(${program}.whole PROPERTIES ${name} "${arg_${name}}")
            string(APPEND properties " ${name} [==[${arg_${name}}]==]")
        endif()
    endforeach()
    if(properties)
        set(file ${CMAKE_CURRENT_BINARY_DIR}/${program}_case_properties.cmake)
        file(GENERATE OUTPUT ${file}
             CONTENT "if(${program}_cases)\n  set_tests_properties(\${${program}_cases} PROPERTIES${properties})\nendif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
    endif()
endfunction()
