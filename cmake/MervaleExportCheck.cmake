# The test "exports": every symbol libmervale.so exports (LIBRARY, listed with NM) belongs to the
# application's interface: the facade, the database object, query terms and the genre names,
# and the helpers of namespace mervale (library/LibraryFolder.h). A test seam, a piece of the
# engine, a Windows-shaped name of the platform or a template instantiated along the way fails
# it, named. Run as cmake -DNM=nm -DLIBRARY=libmervale.so -P MervaleExportCheck.cmake.
cmake_policy(SET CMP0057 NEW)
set(allowed MVRENG_CMervale CDBWexbridge WDB_CDatabase WDB_Query GenreName GenreNames mervale)

execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY} OUTPUT_VARIABLE listing
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not list ${LIBRARY}")
endif()
# Brackets and semicolons would upset the list below; no name of the interface holds them.
string(REGEX REPLACE "[][;]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(count 0)
set(refused "")
foreach(line IN LISTS lines)
  # "ADDRESS TYPE NAME"; the name may hold spaces.
  if(NOT line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR count "${count} + 1")
  # What the compiler makes for a class is the class's: its vtable, type information, thunks;
  # so is AddressSanitizer's indicator of an exported global the global's.
  string(REGEX REPLACE
         "^((vtable|typeinfo|typeinfo name|VTT|guard variable) for |(non-)?virtual thunk to |__odr_asan[.])"
         "" owner "${name}")
  string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" head "${owner}")
  if(NOT head IN_LIST allowed)
    list(APPEND refused "${name}")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} exports nothing: the listing failed or the marks are gone")
endif()
if(refused)
  list(LENGTH refused refusedCount)
  string(REPLACE ";" "\n  " shown "${refused}")
  message(FATAL_ERROR "${LIBRARY} exports ${refusedCount} of its ${count} symbols outside the "
                      "application's interface (${allowed}):\n  ${shown}")
endif()
message(STATUS "${LIBRARY}: ${count} symbols, all of the application's interface")
