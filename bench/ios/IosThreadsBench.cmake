# Run by hand: ./bench_ios_threads [contacts] (needs python3 for the simulated phone).
if(TARGET model AND TARGET app AND TARGET ios_iphone_sim
   AND EXISTS ${CMAKE_SOURCE_DIR}/src/ios/IOSSyncToPCThread.cpp)
    add_executable(bench_ios_threads BenchIosThreads.cpp)
    target_include_directories(bench_ios_threads PRIVATE ${CMAKE_SOURCE_DIR}/tests/ios ${CMAKE_SOURCE_DIR}/tests/app)
    target_link_libraries(bench_ios_threads PRIVATE ios ios_iphone_sim app appsettings)
endif()
