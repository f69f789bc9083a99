/*
 * Stores the code and moves the message into the exception.
 */
#include "store/SQLiteExceptionC.h"

#include <utility>

SQLiteExceptionC::SQLiteExceptionC(int nErrorCode, std::string sMessage)
    : m_nErrorCode(nErrorCode), m_sMessage(std::move(sMessage)) {}
