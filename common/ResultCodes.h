#pragma once
// The result codes that the library's functions return, defined once for every module.

constexpr int RESULT_SUCCESS = 0;
// A bad argument, or a buffer too small for the result.
constexpr int RESULT_BAD_ARGUMENT = 2;
// Reading a port or the data flash failed.
constexpr int RESULT_READ_FAILED = 3;
// A flash or storage operation failed.
constexpr int RESULT_STORAGE_FAILED = 4;
// Nothing arrived within the time-out, or there is no link.
constexpr int RESULT_NO_RESPONSE = 6;
// The queue is empty, no timer is free, or a wait timed out.
constexpr int RESULT_UNAVAILABLE = 20;
// A file operation failed.
constexpr int RESULT_FILE_FAILED = 26;
