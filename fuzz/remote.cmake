# Client bytes: the sentence framer of the Bluetooth and UART links, then the sentence parser.
druv_add_fuzzer(remote-framer ${CMAKE_CURRENT_LIST_DIR}/RemoteFramerFuzz.cpp druv_remote)
