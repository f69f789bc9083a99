# Board lines: the message line, every registered parser and the version parser.
druv_add_fuzzer(gnss ${CMAKE_CURRENT_LIST_DIR}/GnssLineFuzz.cpp druv_gnss)
# Board firmware from S-records and from upload files: the line handling and the reply parser.
druv_add_fuzzer(srecord ${CMAKE_CURRENT_LIST_DIR}/SRecordFuzz.cpp druv_gnss druv_LDR)
