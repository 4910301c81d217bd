# Files the build takes from the tree although they are made from other sources (the extension
# runtime's bundle, the emoji catalogue, the compiled catalogues): a build without the tests and
# the benchmarks uses the copies in the tree and needs neither Node, npm, Qt Linguist nor the
# network. With them (KESTROVA_GENERATE; for the catalogues, wherever Qt Linguist is
# installed), the build makes each of them from its sources, as the tests' fixtures come from
# the same npm packages, and kestrova_generated_file adds, for one of them:
# - the test "generated.NAME", which fails while the copy in the tree differs from the one just
#   made (and names the way to mend it);
# - a step of the target "refresh_generated_files" (scripts/generate.sh), which writes the one
#   just made over the copy in the tree.
if(KESTROVA_TESTS OR KESTROVA_BENCH)
  set(KESTROVA_GENERATE ON)
else()
  set(KESTROVA_GENERATE OFF)
endif()
if(NOT TARGET refresh_generated_files)
  add_custom_target(refresh_generated_files)
endif()

function(kestrova_generated_file name built committed)
  add_custom_target(refresh_generated_${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${built} ${committed}
    DEPENDS ${built}
    COMMENT "Writing ${committed}"
    VERBATIM)
  add_dependencies(refresh_generated_files refresh_generated_${name})
  if(KESTROVA_TESTS)
    add_test(NAME generated.${name}
      COMMAND ${CMAKE_COMMAND} -DBUILT=${built} -DCOMMITTED=${committed}
              -P ${PROJECT_SOURCE_DIR}/cmake/compare_generated.cmake)
    set_tests_properties(generated.${name} PROPERTIES LABELS unit TIMEOUT 60)
  endif()
endfunction()
