# The three iOS worker threads: read an iPhone into its cache, transfer contacts to it, send one
# contact's edits or deletions. They report through the progress dialog of the app library and
# need the record mapping, which joins the library once the model exists.
set(ios_thread_sources
    IOSSyncToPCThread.h IOSSyncToPCThread.cpp
    IOSSyncToDeviceThread.h IOSSyncToDeviceThread.cpp
    IOSSendChangesThread.h IOSSendChangesThread.cpp
)
set(ios_threads_present TRUE)
foreach(file IN LISTS ios_thread_sources)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
        set(ios_threads_present FALSE)
    endif()
endforeach()
if(ios_threads_present AND TARGET model AND TARGET app
   AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/IOSSyncContactHandler.cpp)
    target_sources(ios PRIVATE ${ios_thread_sources})
    target_link_libraries(ios PUBLIC app)
endif()
