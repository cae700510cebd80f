# Two clean builds of one commit give the same stub, and so the same setup
# programs: the Windows stub is built again from scratch in a folder of its
# own (no compiler cache), compared byte for byte with the build's, and a
# setup is made from the same files with each.
#   cmake -DBUILD=... -DSOURCE=... -DWORK=... -DTOOLCHAIN=... -DWINDRES=... -DCC=... -DCXX=...
#         -DGENERATOR=... -P reproducible_test.cmake
file(REMOVE_RECURSE ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}${err}")
  endif()
endfunction()

# As cmake/WindowsBuild.cmake's windows_stub configures it, without a cache.
set(ENV{CCACHE_DISABLE} 1)
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/win -G ${GENERATOR} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
    -DCMAKE_RC_COMPILER=${WINDRES} -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_BUILD_TYPE=MinSizeRel -DKIVO_BUILD_TESTS=OFF -DKIVO_BUILD_STUB=ON -DKIVO_BUILD_WINDOWS_TOOL=OFF)
run(${CMAKE_COMMAND} --build ${WORK}/win --target kivosfx-stub)

set(first ${BUILD}/win/kivosfx-stub.exe)
set(second ${WORK}/win/kivosfx-stub.exe)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${first} ${second} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  file(SIZE ${first} size1)
  file(SIZE ${second} size2)
  message(FATAL_ERROR "two builds of the stub differ: ${first} (${size1} bytes) and ${second} (${size2} bytes)")
endif()

foreach(stub first second)
  run(${BUILD}/kivosfx build -o ${WORK}/${stub}.exe --stub ${${stub}} -C ${SOURCE}/samples/source readme.txt docs
      --title "Reproducible" --target readme.txt --start-menu yes)
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/first.exe ${WORK}/second.exe
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "setups made with the two stubs differ")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "two builds of the stub, and the setups made with them, are the same bytes")
