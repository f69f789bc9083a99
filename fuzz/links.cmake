# Caster bytes: the RTCM 3 transformation decoder and the source-table reader.
druv_add_fuzzer(rtcm3-decoder ${CMAKE_CURRENT_LIST_DIR}/RtcmDecoderFuzz.cpp druv_links)
druv_add_fuzzer(source-table ${CMAKE_CURRENT_LIST_DIR}/SourceTableFuzz.cpp druv_links)
