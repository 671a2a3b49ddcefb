# contacts_add_test(NAME <name> SOURCES <files...> LIBS <targets...>)
# Builds one Qt Test executable, links it with Qt6::Test and registers it with CTest under the
# offscreen platform and a private runtime folder.
function(contacts_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Test)
    # helpers that tests of several areas share
    target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${T_NAME} PRIVATE
        TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
        TEST_SIM_DIR="${CMAKE_SOURCE_DIR}/tests/sim")
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(CONTACTS_SANITIZE)
        # The checked build runs several times slower.
        math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
    endif()
    set(env "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime")
    if(CONTACTS_SANITIZE)
        list(APPEND env ${CONTACTS_SANITIZER_ENV})
    endif()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# In the checked build a finding fails the test: undefined behaviour stops the program with a stack,
# and leaks are reported except the ones of the system libraries listed in the suppression file.
# Thread-local storage is not scanned for pointers: the leak checker of this compiler crashes on the
# storage of a library that Qt loaded and unloaded again; a block held only there would show as a
# leak (and gets listed if it is a system library's), never hide one.
set(CONTACTS_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=use_tls=0:suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/xdg-runtime)
file(CHMOD ${CMAKE_BINARY_DIR}/xdg-runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
