cmake_minimum_required(VERSION 3.25)
# Checks the export table of libdruv.so: every defined dynamic symbol belongs to the facade or to
# an exported event class (members, virtual table, type information), and the symbols the host
# needs are all there.   cmake -DDRUV_LIB=<path> -P CheckExports.cmake
execute_process(
  COMMAND nm -D --defined-only ${DRUV_LIB}
  COMMAND c++filt
  OUTPUT_VARIABLE symbols
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm | c++filt failed on ${DRUV_LIB}: ${rc}")
endif()

set(classes "CDruvInterface|TSEventC|TSKeyEventC|TSCOMStrEventC|FPPoolChangedEventC|TSVornMsgEventC|TSTimerEventC|TSAngleMeasEventC")
set(allowed "^((${classes})::|(vtable for|typeinfo for|typeinfo name for) (${classes})$)")

string(REPLACE "\n" ";" lines "${symbols}")
set(names)
set(bad)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "<address> <type> <name>"
  if(NOT line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.*)$")
    list(APPEND bad "${line}")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  list(APPEND names "${name}")
  if(NOT name MATCHES "${allowed}")
    list(APPEND bad "${name}")
  endif()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "libdruv.so exports symbols outside the interface:\n  ${text}")
endif()

set(required
  "CDruvInterface::s_poDruv"
  "CDruvInterface::GetInstance()"
  "CDruvInterface::DestroyInstance()"
  "CDruvInterface::Init()"
  "CDruvInterface::notifyVornEventProcessed()"
  "CDruvInterface::AddEvent(TypeT, double, double, double)"
  "vtable for CDruvInterface"
  "TSEventC::TSEventC()"
  "TSEventC::GetEventType() const"
  "TSKeyEventC::TSKeyEventC(unsigned short)"
  "TSCOMStrEventC::TSCOMStrEventC(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)"
  "FPPoolChangedEventC::FPPoolChangedEventC(SPL_POOL_SELECT, unsigned short)"
  "TSVornMsgEventC::TSVornMsgEventC()"
  "TSVornMsgEventC::TSVornMsgEventC(EVENT_TYPE)"
  "TSTimerEventC::TSTimerEventC(unsigned short)"
  "TSTimerEventC::operator=(TSTimerEventC const&)"
  "TSAngleMeasEventC::TSAngleMeasEventC()"
  "CDruvInterface::uploadFromFile(char const*, CMN::DeviceType, bool)"
  "CDruvInterface::getHeaderData(char*, LDR::LogObjHdrT&, std::vector<LDR::CommonPhyHdrT, std::allocator<LDR::CommonPhyHdrT> >*)")
foreach(cls TSEventC TSKeyEventC TSCOMStrEventC FPPoolChangedEventC TSVornMsgEventC TSTimerEventC TSAngleMeasEventC)
  list(APPEND required "vtable for ${cls}" "typeinfo for ${cls}")
endforeach()
foreach(name IN LISTS required)
  if(NOT name IN_LIST names)
    message(FATAL_ERROR "libdruv.so does not export ${name}")
  endif()
endforeach()
list(LENGTH names count)
message(STATUS "libdruv.so exports ${count} interface symbols and nothing else")
