# The three iOS worker threads: read an iPhone into its cache, transfer contacts to it, send one
# contact's edits or deletions. They report through the progress dialog of the app library and
# need the record mapping, which joins the library once the model exists.
if(TARGET model AND TARGET app AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/IOSSyncContactHandler.cpp)
    target_sources(ios PRIVATE
        IOSSyncToPCThread.h IOSSyncToPCThread.cpp
        IOSSyncToDeviceThread.h IOSSyncToDeviceThread.cpp
        IOSSendChangesThread.h IOSSendChangesThread.cpp
    )
    target_link_libraries(ios PUBLIC app)
endif()
