# Upload files: the logical-object reader (headers and both CRC checks).
druv_add_fuzzer(upload-file ${CMAKE_CURRENT_LIST_DIR}/UploadFileFuzz.cpp druv_LDR)
