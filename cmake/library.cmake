# The shared library and what `cmake --install` puts beside it.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)
find_package(Threads REQUIRED)

# Every object goes in whole, also the routines that no export leads to.
add_library(zentravideo SHARED $<TARGET_OBJECTS:zentra_objects>)
add_library(zentravideo::zentravideo ALIAS zentravideo)
target_compile_definitions(zentra_objects PRIVATE ZENTRA_BUILDING_LIBRARY)
target_include_directories(zentravideo INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
target_link_libraries(zentravideo PRIVATE Threads::Threads ${CMAKE_DL_LIBS})

if(WIN32)
    set_target_properties(zentravideo PROPERTIES PREFIX "")
else()
    # Hidden visibility alone would still export instances of the standard library's templates.
    set(exports ${CMAKE_CURRENT_LIST_DIR}/exports.map)
    target_link_options(zentravideo PRIVATE LINKER:--version-script=${exports})
    set_target_properties(zentravideo PROPERTIES VERSION ${PROJECT_VERSION}
                          SOVERSION ${PROJECT_VERSION_MAJOR} LINK_DEPENDS ${exports})
endif()

install(TARGETS zentravideo EXPORT zentravideo INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/zentra_video.h TYPE INCLUDE)

set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/zentravideo)
write_basic_package_version_file(zentravideo-config-version.cmake COMPATIBILITY SameMajorVersion)
install(EXPORT zentravideo NAMESPACE zentravideo:: FILE zentravideo-config.cmake
        DESTINATION ${package_folder})
install(FILES ${PROJECT_BINARY_DIR}/zentravideo-config-version.cmake DESTINATION ${package_folder})

# Installed files find each other by relative paths, so that `--prefix` may put them anywhere.
file(RELATIVE_PATH lib_to_include ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(CMAKE_INSTALL_RPATH $ORIGIN/${bin_to_lib})
configure_file(cmake/zentravideo.pc.in zentravideo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zentravideo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
