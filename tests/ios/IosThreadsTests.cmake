# End-to-end tests of the three iOS worker threads: a real progress form, the real device
# library and the simulated iPhone.
if(TARGET model AND TARGET app AND TARGET ios_iphone_sim
   AND EXISTS ${CMAKE_SOURCE_DIR}/src/ios/IOSSyncToPCThread.cpp)
    foreach(flow ReadIn Transfer SendChanges)
        string(TOLOWER ${flow} flow_lower)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/TestIosThreads${flow}.cpp)
            contacts_add_test(NAME test_ios_threads_${flow_lower}
                SOURCES TestIosThreads${flow}.cpp TestIosThreadsFlow.h PlistJson.h
                LIBS ios ios_iphone_sim app appsettings)
            target_include_directories(test_ios_threads_${flow_lower} PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)
        endif()
    endforeach()
endif()
