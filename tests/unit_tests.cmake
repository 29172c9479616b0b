# Linked into every unit-test program: a write of the environment while the process has a second thread ends it.
set(KEST_ENVIRONMENT_WRITE_CHECK ${CMAKE_CURRENT_LIST_DIR}/environment_write_check.cpp)

# kest_unit_tests(<program> [ENVIRONMENT <name=value>...] [ENVIRONMENT_MODIFICATION <name=op:value>...]
#                 [RESOURCE_LOCK <resource>...] [THREADED <gtest filter>])
#
# Registers a GoogleTest program with CTest twice, under the same properties: each of its cases in a process of
# its own, named as the case, and the whole program in one process, its cases shuffled, as "<program>.whole".
# A case that needs what an earlier one left, or leaves something to a later one, fails in the whole run (its
# output names the seed that ordered it). A program whose target has a CROSSCOMPILING_EMULATOR (such as
# tests/run-on-private-display) runs under it in both.
#
# THREADED names the cases whose threads the ThreadSanitizer build (KEST_TSAN) checks: there each of them is
# registered alone, in a process of its own, and nothing else of the program is. A program without such cases
# is not built there.
#
# gtest_discover_tests hands each element of a property's list on as an argument of its own, so that a second
# variable of ENVIRONMENT would be taken for the next property's name: the cases get these properties from a file
# of ours instead, which CTest reads after the discovered cases.
function(kest_unit_tests program)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "THREADED" "ENVIRONMENT;ENVIRONMENT_MODIFICATION;RESOURCE_LOCK")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "kest_unit_tests(${program}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(KEST_TSAN AND NOT arg_THREADED)
        set_target_properties(${program} PROPERTIES EXCLUDE_FROM_ALL TRUE)
        return()
    endif()

    # The program's setenv and its kin are exported, so that the libraries' calls reach them too.
    target_sources(${program} PRIVATE ${KEST_ENVIRONMENT_WRITE_CHECK})
    target_link_libraries(${program} PRIVATE ${CMAKE_DL_LIBS})
    foreach(symbol setenv unsetenv putenv clearenv)
        target_link_options(${program} PRIVATE LINKER:--export-dynamic-symbol=${symbol})
    endforeach()

    if(KEST_TSAN)
        gtest_discover_tests(${program} TEST_LIST ${program}_cases TEST_FILTER ${arg_THREADED})
        # A report ends nothing at once, so that a case shows all it found, and then fails its process.
        # lavapipe rasterises on its queue thread: its rasteriser threads race on fences of their own, which
        # tell nothing of ours (tests/tsan.supp).
        set(options suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp print_suppressions=0 halt_on_error=0
                    exitcode=66 history_size=4 second_deadlock_stack=1)
        list(JOIN options ":" options)
        list(APPEND arg_ENVIRONMENT "TSAN_OPTIONS=${options}" LP_NUM_THREADS=0)
    else()
        add_test(NAME ${program}.whole COMMAND ${program} --gtest_shuffle)
        gtest_discover_tests(${program} TEST_LIST ${program}_cases)
    endif()

    set(properties "")
    foreach(name ENVIRONMENT ENVIRONMENT_MODIFICATION RESOURCE_LOCK)
        if(arg_${name})
            if(NOT KEST_TSAN)
                set_tests_properties(${program}.whole PROPERTIES ${name} "${arg_${name}}")
            endif()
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
