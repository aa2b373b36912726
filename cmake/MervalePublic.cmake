# The public headers: the whole of what an application includes (doc/embedding.md), a list of
# their own. library/Mervale.h includes the others; every other header of the project is the
# system's own and is never installed. They keep their paths from the repository root and are
# staged so under include/ in the build tree, which is the only include folder Mervale::mervale
# gives an application that takes the library in from its sources.
set(mervale_public_headers
    library/Mervale.h
    library/MVRENG_CMervale.h
    library/ImportTypes.h
    library/LibraryFolder.h
    schema/CDBWexbridge.h
    schema/LibraryRecords.h
    schema/LibraryFields.h
    engine/WDB_CDatabase.h
    engine/WDB_Query.h
    engine/WDB_Field.h
    engine/VXList.h
    platform/AudioFormats.h
    platform/Export.h
    platform/WinTypes.h)

set(mervale_public_include ${PROJECT_BINARY_DIR}/include)
file(REMOVE_RECURSE ${mervale_public_include})
foreach(header IN LISTS mervale_public_headers)
  get_filename_component(folder ${mervale_public_include}/${header} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${mervale_public_include}/${header} SYMBOLIC)
endforeach()

# The checks of the public surface, built and run with the tests:
#   - mervale_public_headers compiles each public header alone, in C++17, with the staged
#     headers as its only include folder, so a public header that includes a private one, or
#     needs another included before it, fails the build;
#   - the test "exports" lists what libmervale.so exports (nm -D) and refuses every name outside
#     the classes and namespaces of the application's interface (cmake/MervaleExportCheck.cmake).
function(mervale_public_checks)
  set(check ${PROJECT_BINARY_DIR}/public-check)
  set(sources "")
  foreach(header IN LISTS mervale_public_headers)
    string(MAKE_C_IDENTIFIER ${header} name)
    file(CONFIGURE OUTPUT ${check}/${name}.cpp
         CONTENT "// Generated: ${header} compiled alone.\n#include \"${header}\"\n")
    list(APPEND sources ${check}/${name}.cpp)
  endforeach()
  add_library(mervale_public_headers OBJECT ${sources})
  target_include_directories(mervale_public_headers PRIVATE ${mervale_public_include})
  set_target_properties(mervale_public_headers PROPERTIES CXX_STANDARD 17)
  add_test(NAME exports
           COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:mervale>
                   -P ${PROJECT_SOURCE_DIR}/cmake/MervaleExportCheck.cmake)
endfunction()
