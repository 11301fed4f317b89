# The program finds its files beside itself in the build tree, and in
# <prefix>/share/quillmark once installed. Run by ctest as:
#   cmake -DBUILD_DIR=... -DPREFIX=... -P check-install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()

function(data_folder program expected)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen "${program}" --data-folder
                    OUTPUT_VARIABLE folder OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
    file(REAL_PATH "${expected}" expected)
    if(NOT status EQUAL 0 OR NOT folder STREQUAL expected)
        message(FATAL_ERROR "${program} takes its files from \"${folder}\", not from \"${expected}\"")
    endif()
    file(GLOB samples "${folder}/Samples/*")
    list(LENGTH samples count)
    if(count EQUAL 0)
        message(FATAL_ERROR "no sample files in ${folder}/Samples")
    endif()
    message(STATUS "${program}: ${folder}, ${count} sample files")
endfunction()

data_folder("${BUILD_DIR}/bin/quillmark" "${BUILD_DIR}/bin")
data_folder("${PREFIX}/bin/quillmark" "${PREFIX}/share/quillmark")
foreach(expected bin/quillmark-cli share/man/man1/quillmark-cli.1.gz share/applications/quillmark.desktop
        share/metainfo/example.marrowfen.Quillmark.metainfo.xml share/icons/hicolor/256x256/apps/quillmark.png
        share/doc/quillmark/copyright share/bash-completion/completions/quillmark-cli
        share/zsh/vendor-completions/_quillmark-cli share/fish/vendor_completions.d/quillmark-cli.fish)
    if(NOT EXISTS "${PREFIX}/${expected}")
        message(FATAL_ERROR "${expected} was not installed")
    endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
