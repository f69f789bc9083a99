#pragma once
// The UTC time stamp at the head of log lines: callers print it inside "[%s]".

// The current UTC time of the platform clock as "%4d/%02d/%02d %02d:%02d:%02d", for example
// "2019/04/12 00:39:56". The text lives in a buffer of the calling thread, overwritten by that
// thread's next call; use it at once.
[[nodiscard]] const char* FormatTimeStamp();
