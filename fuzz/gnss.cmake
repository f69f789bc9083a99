# Board lines: the message line, every registered parser and the version parser.
druv_add_fuzzer(gnss ${CMAKE_CURRENT_LIST_DIR}/GnssLineFuzz.cpp druv_gnss)
